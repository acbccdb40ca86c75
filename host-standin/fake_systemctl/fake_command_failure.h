#pragma once

// How the fake service managers report a refused or failed command: the exit status their
// command line ends with and the text it prints on standard error.

#include <stdexcept>
#include <string>

namespace pelko::standin {

class FakeCommandFailure : public std::runtime_error {
  public:
    FakeCommandFailure(int status, std::string message)
        : std::runtime_error(std::move(message)), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

// What one invocation of a fake prints and ends with.
struct FakeCommandResult {
    int status = 0;
    std::string out;
    std::string err;
};

} // namespace pelko::standin
