// Table rows carry a `name`. CaseName names a parameterised row after it, so a failure names its
// case; PrintTo prints it, so listings show the name instead of raw bytes. The printer sits in
// the unnamed namespace, where each test file keeps its rows, so that argument-dependent lookup
// finds it.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& row) const {
        return row.param.name;
    }
};

namespace {

template <typename Row>
requires requires(const Row& r) {
    r.name;
}
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

}  // namespace
