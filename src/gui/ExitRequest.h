#pragma once
// A request to end the process with a status. It is deliberately not a std::exception, so the
// ordinary error handlers (catch std::exception) let it pass; only the entry point catches it.
struct ExitRequest {
    int status = 0;
};
