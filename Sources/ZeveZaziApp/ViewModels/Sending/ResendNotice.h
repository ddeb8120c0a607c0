#pragma once

#include <string>

namespace zevezazi {

// What the composer says over a draft an attempt of which may have reached its recipients (a send
// cut by a quit or a kill, or a connection that broke before the server's answer), and the
// question it asks before the draft goes again. In the interface language.
struct ResendNotice {
    std::string heading; // "Possibly sent"
    std::string text; // what happened, and how to find out whether it arrived
    std::string question; // the question's title
    std::string detail; // what sending it again does
    std::string sendAnyway; // the answer that sends
    std::string cancel; // the answer that goes back to the draft

    friend bool operator==(const ResendNotice&, const ResendNotice&) = default;
};

} // namespace zevezazi
