/*
 * Holds the form tree as a constant table indexed by form value and answers queries by walking
 * from a form up to its parents. is_reached recurses towards the root, nodes_of runs it for each
 * form to build a bit set, and forms_in turns a set into a list. Nothing is cached, so the calls
 * need no order.
 */
#include "game/form.hpp"

#include <algorithm>

namespace game::form {
namespace {

// The own requirement of a one-parent form: level > threshold, stage >= min.
struct Requirement {
  Adaptation level;
  float threshold;
  std::uint8_t min_stage;
};

struct Node {
  Parents parents;
  bool has_requirement;
  Requirement requirement;
};

constexpr Node one(Form parent, Adaptation a, float threshold, std::uint8_t stage = 0) {
  // The second slot just repeats the parent; with count 1, tier does not visit it.
  return {{1, {parent, parent}}, true, {a, threshold, stage}};
}
constexpr Node two(Form first, Form second) {
  return {{2, {first, second}}, false, {Adaptation::Armor, 0.0f, 0}};
}

// Row i must describe the form with value i. A parent may stand in a later row (Lantern Fish, row
// 3, has Glimmer, row 7), but a cycle could make the recursion endless.
constexpr std::array<Node, kFormCount> kTree = {
    Node{{0, {}}, false, {Adaptation::Armor, 0.0f, 0}},   // Grazer
    one(Form::Grazer, Adaptation::Jaw, 0.5f),            // Hunter
    one(Form::Hunter, Adaptation::Jaw, 0.9f, 3),         // Leviathan
    one(Form::Glimmer, Adaptation::Glow, 0.7f),          // Lantern Fish
    one(Form::Grazer, Adaptation::Armor, 0.7f),          // Ironscale
    one(Form::Grazer, Adaptation::Fins, 0.7f),           // Dart
    one(Form::Ironscale, Adaptation::Spines, 0.7f),      // Urchin Fish
    one(Form::Grazer, Adaptation::Glow, 0.35f),          // Glimmer
    one(Form::Dart, Adaptation::Fins, 0.9f, 3),          // Glider
    two(Form::Glimmer, Form::Hunter),                    // Angler
    two(Form::Hunter, Form::Dart),                       // Lancer
    two(Form::Dart, Form::Ironscale),                    // Ram
};

}  // namespace

Parents parents_of(Form f) {
  auto i = static_cast<std::size_t>(f);
  return i < kFormCount ? kTree[i].parents : Parents{};
}

bool is_reached(Form f, const Adaptations& levels, std::uint8_t stage) {
  auto i = static_cast<std::size_t>(f);
  if (i >= kFormCount) return false;
  const Node& node = kTree[i];
  if (node.parents.count == 0) return true;
  if (node.has_requirement) {
    const Requirement& r = node.requirement;
    // The negated comparison also rejects NaN, which a plain <= test would let through.
    if (!(levels[r.level] > r.threshold) || stage < r.min_stage) return false;
    return is_reached(node.parents.forms[0], levels, stage);
  }
  return is_reached(node.parents.forms[0], levels, stage) &&
         is_reached(node.parents.forms[1], levels, stage);
}

unsigned tier(Form f) {
  auto i = static_cast<std::size_t>(f);
  if (i >= kFormCount) return 0;
  const Node& node = kTree[i];
  unsigned deepest = 0;
  // Leviathan's parent Hunter has tier 1, so Leviathan gets 1 + 1 = 2.
  for (std::uint8_t p = 0; p < node.parents.count; ++p) {
    deepest = std::max(deepest, tier(node.parents.forms[p]) + 1);
  }
  return deepest;
}

std::uint32_t nodes_of(const Adaptations& levels, std::uint8_t stage) {
  std::uint32_t set = 0;
  for (Form f : kAllForms) {
    if (is_reached(f, levels, stage)) set |= form_bit(f);
  }
  return set;
}

std::vector<Form> forms_in(std::uint32_t set) {
  std::vector<Form> out;
  for (Form f : kAllForms) {
    // Bits 12 and up match no form and are ignored.
    if (set & form_bit(f)) out.push_back(f);
  }
  return out;
}

std::vector<Form> forms_of(const Adaptations& levels, std::uint8_t stage) {
  return forms_in(nodes_of(levels, stage));
}

}  // namespace game::form
