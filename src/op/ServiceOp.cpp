#include "op/ServiceOp.h"

#include "ClientSettings.h"

namespace zuzezi_zid {

ZidResult ServiceOp::GetService(const BaseReq& req, BaseResp* resp) const {
    return FailOnException("Service request", [&] {
        // A response that reads a listing must not take a page or an empty answer for one.
        return DocumentAction(ClientSettings::kServiceHost, req.GetPath(), req, {}, {}, "", false,
                              resp);
    });
}

}  // namespace zuzezi_zid
