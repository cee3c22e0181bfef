#pragma once
// The settings holder: every tunable value of the library, filled from the
// settings file (or the older registry store) and written back after each load.

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

#include "torlan_log.h"

namespace TORLAN {

class Xml {
  public:
    // Raises XmlException 124 when the per-user folder cannot be determined.
    Xml();

    // Start-up: the torlan.log keys only; any failure leaves the fields alone.
    void readLogSection();
    // Reads common and torlan.advanced (registry store when the file cannot be
    // read), then writes every field back to the file.
    void load();
    // The raw text of one key as the file says now; the holder is refreshed too.
    int getSettingFileParam(const std::string& section, const std::string& key);
    // Changes one existing key of the tree as last read and writes the file.
    void setSettingFileParam(const std::string& section, const std::string& key, int value);

    LogSettings logSettings() const;
    const std::filesystem::path& filePath() const { return filePath_; }

    std::uint16_t sendPort = 0;
    std::uint16_t recvPort = 0;
    int connectMode = 1;
    std::uint32_t packetSize = 1458;
    std::uint32_t packetCount = 32;
    std::uint32_t packetInterval10G = 1;
    int waitTime = 5000;
    int replyWaitTimer = 100;
    int bufferSize = 0;
    int waitMode = 0;  // receive wait limit: 0 (file 0) or -1 (file 1), see RecvSocket
    std::uint8_t socketMode = 1;
    bool enableAdjust = true;
    bool isConsole = false;
    int nonRecvPerFrame = 0;
    int detectWaitTime = 1000;
    int logLevel = 1;
    std::uint32_t storagePeriod = 10;
    std::uint32_t maxFileSize = 104857600;
    std::uint32_t writeInterval = 60;
    std::uint32_t logBufferSize = 4096;

  private:
    void readTree();  // throws on a missing or malformed file
    void readCommon();
    void readAdvanced();
    void readLog();
    void applyRegistryFallback();
    void putFields();
    void writeTree();

    std::filesystem::path roamingFolder_;
    std::filesystem::path filePath_;
    boost::property_tree::ptree tree_;
};

}  // namespace TORLAN
