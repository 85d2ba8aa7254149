// What the hostile shim (hostile_shim.cpp) notes for its test, in a file both map shared.
#pragma once

struct HostileReport {
    int reached;   // the act was about to be performed
    int returned;  // and it returned (a process the sandbox killed never does)
    long result;
    int error;     // errno after it
};
