// The examples in the Python documentation texts of taubin_svd and
// check_ellipsoid_intersection are C++. Each example is written once below,
// as a list of lines: the same tokens are compiled and run as code and, turned
// into text, compared with the lines between the ``` fences of the
// documentation, so neither can change without the other.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "circle_fit/fits.h"
#include "contract/published.h"
#include "ellipsoids/intersection.h"

// The examples use assert; it must check here even in a release build.
#undef NDEBUG
#include <cassert>

namespace curvalo {
namespace {

// LINE(...) is applied to each line of an example: AS_CODE keeps the tokens,
// AS_TEXT turns them into one line of text. The preprocessor writes a single
// space wherever the source has white space between tokens, so the lines are
// written with single spaces, as the documentation shows them.
#define AS_CODE(...) __VA_ARGS__
#define AS_TEXT(...) #__VA_ARGS__ "\n"

#define TAUBIN_SVD_EXAMPLE(LINE)                        \
  LINE(using curvalo::circle_fit::taubin_svd;)          \
  LINE(std::vector<double> xs = {0.0, 4.0, 2.0, 2.0};)  \
  LINE(std::vector<double> ys = {0.0, 0.0, 2.0, -2.0};) \
  LINE(assert((taubin_svd(xs, ys).value() == std::array{2.0, 0.0}));)

#define CHECK_ELLIPSOID_INTERSECTION_EXAMPLE(LINE)                             \
  LINE(using namespace curvalo::ellipsoids;)                                   \
  LINE(Ellipsoid ellipse1{0.0, 0.0, 2.0, 1.0, 0.0};)                           \
  LINE(Ellipsoid ellipse2{4.0, 0.0, 2.0, 1.0, 0.0};)                           \
  LINE(EllipsoidIntersectionParameters parameters;)                            \
  LINE(auto k = check_ellipsoid_intersection(ellipse1, ellipse2, parameters);) \
  LINE(assert(k.has_value() && k.value() == 0.0);)

// The lines strictly between the first two ``` fences, each ending in "\n".
std::string fenced_block(const std::string& doc) {
  const std::string fence = "```\n";
  const std::size_t open = doc.find(fence);
  if (open == std::string::npos) return "<no opening fence>";
  const std::size_t body = open + fence.size();
  const std::size_t close = doc.find("```", body);
  if (close == std::string::npos) return "<no closing fence>";
  return doc.substr(body, close - body);
}

TEST(DocExamples, TaubinSvdExampleIsTheCodeThatRuns) {
  EXPECT_EQ(fenced_block(contract::kTaubinSvdDoc), TAUBIN_SVD_EXAMPLE(AS_TEXT));
  TAUBIN_SVD_EXAMPLE(AS_CODE)
}

TEST(DocExamples, CheckEllipsoidIntersectionExampleIsTheCodeThatRuns) {
  EXPECT_EQ(fenced_block(contract::kCheckEllipsoidIntersectionDoc),
            CHECK_ELLIPSOID_INTERSECTION_EXAMPLE(AS_TEXT));
  CHECK_ELLIPSOID_INTERSECTION_EXAMPLE(AS_CODE)
}

// Python splits off the signature: the first line, then "--" and an empty
// line; the closing fence ends the text without a line feed.
TEST(DocExamples, TextsHaveTheSignatureHeaderAndNoFinalLineFeed) {
  const std::string taubin = contract::kTaubinSvdDoc;
  EXPECT_EQ(taubin.substr(0, taubin.find("\n\n") + 2), "taubin_svd(xs, ys)\n--\n\n");
  const std::string overlap = contract::kCheckEllipsoidIntersectionDoc;
  EXPECT_EQ(overlap.substr(0, overlap.find("\n\n") + 2),
            "check_ellipsoid_intersection(ellipse_a, ellipse_b, parameters=None)\n--\n\n");
  for (const std::string& doc : {taubin, overlap}) {
    EXPECT_EQ(doc.substr(doc.size() - 4), "\n```");
  }
}

}  // namespace
}  // namespace curvalo
