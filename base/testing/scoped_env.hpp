// Test helper: sets or unsets one environment variable for a scope and puts
// the old value back afterwards. The environment is the process's: use it
// only from a test program's one thread.
//
//   base::testing::ScopedVariable home("HOME", "/tmp/x");
//   base::testing::ScopedVariable gone("DISPLAY", nullptr);  // unset
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace base::testing {

class ScopedVariable {
 public:
  // A null value unsets the variable.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedVariable(const char* name, const std::string& value)
      : ScopedVariable(name, value.c_str()) {}
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace base::testing
