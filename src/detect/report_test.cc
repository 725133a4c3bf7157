/*
 * Checks the exact layout of detectReportText for an empty detection, a mix of mapped link and
 * unmapped dlopen libraries, and a detection where nothing maps.
 */
#include "detect/report.h"

#include <gtest/gtest.h>

namespace kelpforge::detect {
namespace {

TEST(DetectReportText, Layouts) {
  Detection nothing;
  EXPECT_EQ(detectReportText(nothing),
            "no external libraries needed \xE2\x80\x94 plain --passL:-static will do\n");

  // classify takes link names, then dlopen names. ssl and crypto share one package, which the add
  // line lists once.
  Detection mixed = classify({{"ssl", "crypto"}, {"foo"}}, {});
  EXPECT_EQ(detectReportText(mixed),
            "library         how      alpine package\n"
            "ssl             link     openssl-libs-static\n"
            "crypto          link     openssl-libs-static\n"
            "foo             dlopen   (unmapped)\n"
            "\n"
            "kelpforge add openssl-libs-static\n"
            "\n"
            "unmapped: foo\n"
            "search for one with: kelpforge search foo\n");

  // The 17-character name fills its 16-wide column with no space. No add line appears because no
  // package is known.
  Detection unmappedOnly = classify({{"averyveryverylong", "b"}, {}}, {});
  EXPECT_EQ(detectReportText(unmappedOnly),
            "library         how      alpine package\n"
            "averyveryverylonglink     (unmapped)\n"
            "b               link     (unmapped)\n"
            "\n"
            "unmapped: averyveryverylong, b\n"
            "search for one with: kelpforge search averyveryverylong\n");
}

}  // namespace
}  // namespace kelpforge::detect
