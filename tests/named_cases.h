#ifndef SPANWRIGHT_TESTS_NAMED_CASES_H
#define SPANWRIGHT_TESTS_NAMED_CASES_H

// Every table of cases in the tests holds structs whose field name names the
// case: in the test's own name, and in test output instead of its bytes.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// In each test file's own unnamed namespace, where its cases are, so that
// GoogleTest finds the printer beside them.
namespace {

template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

template <typename Case>
auto operator<<(std::ostream& out, const Case& named) -> decltype(out << named.name) {
  return out << named.name;
}

}  // namespace

#endif  // SPANWRIGHT_TESTS_NAMED_CASES_H
