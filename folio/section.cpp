/*
 * Writes blocks that no section took, and instances with their children, back as text. Both
 * writers call separate() before a header, so blocks that end in a line feed are set apart by an
 * empty line.
 */
#include "folio/section.hpp"

namespace folio {

void separate(std::string& out) {
  if (out.empty()) return;
  if (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') return;
  out += '\n';
}

void serialize_instance(std::string& out, const Instance& instance, std::size_t depth) {
  separate(out);
  // Depth 0 gives "##", and each level of children adds one '#'.
  out.append(depth + 2, '#');
  out += ' ';
  out += instance.name;
  out += '\n';
  for (const std::string& line : instance.lines) {
    out += line;
    out += '\n';
  }
  for (const Instance& child : instance.children) serialize_instance(out, child, depth + 1);
}

void UnknownSection::serialize(std::string& out) const {
  separate(out);
  out += "# ";
  out += name;
  out += '\n';
  if (!lines.empty()) {
    out += '\n';
    for (const std::string& line : lines) {
      out += line;
      out += '\n';
    }
  }
  for (const Instance& instance : instances) serialize_instance(out, instance, 0);
}

}  // namespace folio
