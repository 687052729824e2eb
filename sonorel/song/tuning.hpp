// Pitch grids and scales. A tuning holds the frequency ratios of the slots of
// one period and the period's ratio; a pitch is an f32 slot number counted
// from the root, so frequency = root * ratio(slot). A scale selects slots of
// a grid and snaps pitches onto them.
//
//   Tuning::standard().ratio(12)          // 2
//   Scale{{0, 2, 4, 5, 7, 9, 11}}.snap(6, 12)   // 5
//
// Tuning and Scale are also the entries of the "Tunings" and "Scales"
// sections of a track text (parse / serialize).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folio/error.hpp"
#include "folio/section.hpp"

namespace sonorel::song {

struct GridAndScale;

// Where the steps of a tuning first stop rising.
struct Dip {
  std::size_t index = 0;  // step i, at least 1
  float ratio = 0;        // steps[i]
  float previous = 0;     // steps[i - 1]

  friend bool operator==(const Dip&, const Dip&) = default;
};

struct Tuning {
  static constexpr std::string_view section_name = "Tunings";

  std::vector<float> steps;  // ratio of each slot of a period to slot 0
  float period = 2;          // ratio of one whole period; 2 is an octave

  // A tuning of a period and ratios, divided by the first ratio (a first
  // ratio of 0 counts as 1); no ratios give the steps [1].
  [[nodiscard]] static Tuning from_ratios(float period, std::vector<float> ratios);
  // The max(n, 1)-step equal division of the octave.
  [[nodiscard]] static Tuning equal(std::uint64_t n);
  // Twelve-step equal temperament.
  [[nodiscard]] static Tuning standard() { return equal(12); }

  // The number of steps, at least 1.
  [[nodiscard]] std::size_t slots_per_period() const;
  // The frequency ratio of a slot; fractions lie geometrically between slots.
  [[nodiscard]] float ratio(float slot) const;
  // The first step that does not rise above the one before it, if any.
  [[nodiscard]] std::optional<Dip> first_dip() const;
  // This tuning as an n-slot equal grid carrying its exact ratios plus a
  // scale over that grid, or nothing when it does not fit one.
  [[nodiscard]] std::optional<GridAndScale> split_grid_and_scale(std::uint32_t n) const;

  // "Tunings" entry: "equal <n>", "period <ratio>" and ratio lines.
  [[nodiscard]] static std::expected<Tuning, folio::ParseError> parse(
      std::span<const std::string> lines);
  void rename_references(const folio::RenameMap&) {}
  void serialize(std::string& out) const;

  friend bool operator==(const Tuning&, const Tuning&) = default;
};

// root * tuning.ratio(slot), root in Hz.
[[nodiscard]] float pitch_to_frequency_in(const Tuning& tuning, float slot, float root);

struct Scale {
  static constexpr std::string_view section_name = "Scales";

  std::vector<std::uint64_t> slots;  // selected slot indices; empty selects all

  // The nearest selected slot; ties go to the lower slot. The grid size is
  // taken as at least 1.
  [[nodiscard]] std::int32_t snap(std::int32_t slot, std::uint32_t grid_size) const;
  // Whether the slot's place within its period is selected.
  [[nodiscard]] bool contains(std::int32_t slot, std::uint32_t grid_size) const;

  // "Scales" entry: whole slot indices, sorted and deduplicated.
  [[nodiscard]] static std::expected<Scale, folio::ParseError> parse(
      std::span<const std::string> lines);
  void rename_references(const folio::RenameMap&) {}
  void serialize(std::string& out) const;

  friend bool operator==(const Scale&, const Scale&) = default;
};

// A tuning re-expressed as an equal grid plus a scale over it.
struct GridAndScale {
  Tuning grid;
  std::vector<std::uint32_t> scale;  // strictly rising grid slots

  // The grid slot of a scale degree (degrees wrap into further periods).
  [[nodiscard]] std::int32_t pitch(std::int32_t degree) const;

  friend bool operator==(const GridAndScale&, const GridAndScale&) = default;
};

}  // namespace sonorel::song
