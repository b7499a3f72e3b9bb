#pragma once
// The moments at which the camera tests pull a scanner out, and the host's load modes they run in.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace captest {

enum class Moment { BetweenCalls, DuringFrameWait, WhileTheSdkDelivers, BeforeDeinitialize };

struct Unplug {
    const char* name;
    Moment moment;
    int mode;  // RTLD_LOCAL or RTLD_GLOBAL
};

inline auto unplugMoments()
{
    return ::testing::Values(Unplug{"BetweenCalls", Moment::BetweenCalls, RTLD_LOCAL},
                             Unplug{"DuringFrameWait", Moment::DuringFrameWait, RTLD_LOCAL},
                             Unplug{"WhileTheSdkDelivers", Moment::WhileTheSdkDelivers, RTLD_LOCAL},
                             Unplug{"BeforeDeinitialize", Moment::BeforeDeinitialize, RTLD_LOCAL},
                             Unplug{"BetweenCallsGlobal", Moment::BetweenCalls, RTLD_GLOBAL},
                             Unplug{"DuringFrameWaitGlobal", Moment::DuringFrameWait, RTLD_GLOBAL});
}

inline std::string unplugName(const ::testing::TestParamInfo<Unplug>& info)
{
    return info.param.name;
}

}  // namespace captest
