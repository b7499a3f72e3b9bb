#pragma once
// Helpers of the camera tests over the simulated bus.
#include <algorithm>
#include <string>
#include <vector>

#include "nitypes/niPtree.h"
#include "platform/flycapture2/FlyCapture2Sim.h"

namespace pgtest {

// The calls logged for serial that begin with prefix.
inline std::vector<std::string> callsStartingWith(unsigned int serial, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& call : fc2sim::calls(serial))
        if (call.compare(0, prefix.size(), prefix) == 0)
            found.push_back(call);
    return found;
}

inline int countCalls(unsigned int serial, const std::string& prefix)
{
    return static_cast<int>(callsStartingWith(serial, prefix).size());
}

// A frame of rows x cols one-byte pixels whose every byte is value, last row included.
inline std::vector<unsigned char> flatFrame(unsigned int rows, unsigned int cols, unsigned char value)
{
    return std::vector<unsigned char>(size_t(rows) * cols, value);
}

// A scanner on the bus: a monochrome main camera and a colour texture camera.
const unsigned int scannerMain = 2001;
const unsigned int scannerTexture = 2002;

inline void plugScanner()
{
    fc2sim::addCamera(fc2sim::defaultCamera(scannerMain));
    fc2sim::addCamera(fc2sim::defaultCamera(scannerTexture, FlyCapture2::INTERFACE_USB2, true));
}

// The host's configuration of that scanner.
inline niTypes::niPtree scannerConfig()
{
    niTypes::niPtree config;
    config.put("Device.Info.camera_clr_id", niTypes::niString(std::to_string(scannerTexture)));
    config.put("Device.Camera.PgGrabber.shutter_speed", 5.0f);
    config.put("Device.Camera2.PgGrabber.shutter_speed", 4.0f);
    return config;
}

}  // namespace pgtest
