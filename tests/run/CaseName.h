#pragma once

#include <gtest/gtest.h>

#include <string>

// Names each parameterised case after its `name` member.
struct CaseName {
    template<typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case> &info) const
    {
        return info.param.name;
    }
};
