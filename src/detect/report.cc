/*
 * Formats a Detection as the text of the detect command, and prints it for one source. Each needed
 * library gets a row with its name, how it is used and its package. The rows are followed by an
 * add command for the distinct packages and a search hint for the first unmapped library.
 */
#include "detect/report.h"

#include "util/output.h"
#include "util/text.h"

namespace kelpforge::detect {

std::string detectReportText(const Detection& detection) {
  if (detection.needs.empty()) {
    return "no external libraries needed \xE2\x80\x94 plain --passL:-static will do\n";
  }
  // Columns are padded to 16 and 9 characters; the tests show a longer name running into the next
  // column.
  std::string text = util::padRight("library", 16) + util::padRight("how", 9) + "alpine package\n";
  for (const LibraryNeed& need : detection.needs) {
    text += util::padRight(need.name, 16) + util::padRight(howName(need.how), 9) +
            (need.package.empty() ? "(unmapped)" : need.package) + "\n";
  }
  std::vector<std::string> packages = uniquePackages(detection.needs);
  // The add line is left out when no need maps to a package.
  if (!packages.empty()) text += "\nkelpforge add " + util::join(packages, " ") + "\n";
  if (!detection.unmapped.empty()) {
    text += "\nunmapped: " + util::join(detection.unmapped, ", ") + "\n";
    text += "search for one with: kelpforge search " + detection.unmapped.front() + "\n";
  }
  return text;
}

void detectReport(const driver::Settings& settings, const std::string& source) {
  util::printOut(
      detectReportText(detectLibraries(source, settings.nimArgs, settings.nim, settings.libMap)));
}

}  // namespace kelpforge::detect
