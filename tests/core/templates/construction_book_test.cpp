#include "kelvoran/templates/construction_book.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

TEST(CleanLayerName, TextWithoutSurroundingBlanksAndNothingForNoValue)
{
    struct Case
    {
        Json value;
        const char* expected;
    };
    const Case cases[] = {
        {Json(nullptr), ""},
        {Json("  Kipsplaat 12,5 mm \t"), "Kipsplaat 12,5 mm"},
        {Json("Õõnespaneel"), "Õõnespaneel"},
        {Json("   "), ""},
        {Json(42), "42"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clean_layer_name(c.value), QString::fromUtf8(c.expected)) << c.value.dump();
}

} // namespace
} // namespace kelvoran
