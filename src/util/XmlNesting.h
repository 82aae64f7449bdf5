#pragma once

#include <cstddef>

namespace zuzezi_zid {

// rapidxml descends one stack frame per open element, so a hostile body of
// deeply nested elements would overflow the stack. Deeper than this is refused.
constexpr size_t kMaxXmlDepth = 256;

enum class XmlNesting {
    Within,     // well-formed, no element deeper than the bound
    TooDeep,    // an element opens deeper than the bound
    Malformed,  // not well-formed before the bound was reached
};

// Scans the NUL-terminated text without recursion, as far as rapidxml's own grammar
// goes; anything rapidxml would refuse is refused here too.
XmlNesting CheckXmlNesting(const char* text, size_t max_depth = kMaxXmlDepth);

// True when the text is well-formed and no element is nested deeper than max_depth.
inline bool XmlNestingWithin(const char* text, size_t max_depth = kMaxXmlDepth) {
    return CheckXmlNesting(text, max_depth) == XmlNesting::Within;
}

}  // namespace zuzezi_zid
