// The type-definition language: one text parsed as a type file, and every
// definition it gives interpreted into a type record as the loader does.
#include "core/VeltType.h"
#include "core/typeLang.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    initEmptyTypeTable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text = fuzzText(data, size);
    parseTypeText(text, "fuzz.type", [](const TypeDefinitionNodes& def) {
        // The interpreter checks the data set's own values with assertion
        // reports (and goes on); only the scanner and parser must never
        // assert, so reports are counted here instead of ending the run.
        throwExceptionOnAssert = 0;
        VeltType type;
        interpretTypeDefinition(&type, FIRST_WORLD_TYPE, def);
        type.finishType();
        throwExceptionOnAssert = 1;
    });
    return 0;
}
