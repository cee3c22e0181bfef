// Fuzz target: a .cih header of arbitrary bytes, read as a player reads it.
// Whatever it holds gives a header or one of the header errors; a header
// written back from what was read reads back the same.

#include <cstdint>
#include <string>
#include <string_view>

#include "arventa/record/record_reader.h"
#include "fuzz_check.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace arventa::record;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CihHeader header = parseCih(text);
    const std::string problem = cihProblem(header);

    const std::string written = formatCih(header);
    HVX_FUZZ_CHECK(formatCih(parseCih(written)) == written);
    HVX_FUZZ_CHECK(cihProblem(parseCih(written)) == problem);

    static const hvx::fuzz::ScratchFile file("record.cih");
    std::string error;
    const auto fromFile = readCihFile(file.write(data, size), &error);
    HVX_FUZZ_CHECK(fromFile.has_value() == problem.empty());
    HVX_FUZZ_CHECK(fromFile ? formatCih(*fromFile) == written : error == problem);
    return 0;
}
