// A loopback-service fixture with an haproxy of the test's own in front of the service, TLS on
// its front: StartHaproxy() points the destination domain at it, and Over() sets a request up
// to go through it (HTTPS, verified against the test CA).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ClientSettings.h"
#include "haproxy/HaproxyServer.h"
#include "support/LocalServiceCerts.h"
#include "util/ConnectionPool.h"

namespace zid_test {

template <class Base>
class HaproxyFixtureOn : public Base {
protected:
    // A connection kept from another test leads to a server that is gone.
    void SetUp() override {
        Base::SetUp();
        zuzezi_zid::ConnectionPool::Instance().CloseIdle();
    }
    void TearDown() override {
        zuzezi_zid::ConnectionPool::Instance().CloseIdle();
        m_haproxy.reset();
        if (!m_certs.folder.empty()) RunQuiet("rm -rf " + ShellQuote(m_certs.folder));
        Base::TearDown();
    }

    // Starts haproxy with the idle limit; false where it cannot start (see
    // START_HAPROXY_OR_SKIP).
    bool StartHaproxy(const std::string& idle_timeout) {
        m_certs = MakeTestCertificates(
            MakeTempFolder("zid-haproxy-certs-"),
            {std::string("*.zid.ap-test") + zuzezi_zid::ClientSettings::kPrimaryDomainSuffix});
        HaproxyServer::Options options;
        options.backendPort = Base::Port();
        options.certFile = m_certs.certFile;
        options.keyFile = m_certs.keyFile;
        options.idleTimeout = idle_timeout;
        m_haproxy.reset(new HaproxyServer(options));
        if (!m_haproxy->Started()) return false;
        // Put back by the service fixture's TearDown.
        zuzezi_zid::ClientSettings::SetDestDomain(m_haproxy->DestDomain());
        return true;
    }

    template <class Req>
    Req& Over(Req& req) const {
        req.SetHttps();
        req.SetCaLocation(m_certs.caFile);
        return req;
    }

    TestCertificates m_certs;
    std::unique_ptr<HaproxyServer> m_haproxy;
};

}  // namespace zid_test

// A config haproxy refuses is the test's fault, not the machine's.
#define START_HAPROXY_OR_SKIP(idle)                                                   \
    if (!StartHaproxy(idle)) {                                                        \
        if (m_haproxy->ConfigRefused()) FAIL() << m_haproxy->Why();                   \
        GTEST_SKIP() << "haproxy cannot be started here: " << m_haproxy->Why();       \
    }
