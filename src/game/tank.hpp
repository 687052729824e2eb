#pragma once
// The tank: the whole living state of one aquarium (fish, pellets, motes,
// shadows, spirits), the events raised while it changes, the fish grid, the
// seeded generator that makes every random choice, a clock and the single
// source of creature ids. Operations below only mark records (collected,
// dead); the step removes them.
//
//   game::Tank tank(state);
//   std::uint32_t id = tank.add_fish({-120, 0}, 2.2f);
//   tank.drop_pellet({0, -300}, 1.0f);   // lands at y = -236
//   for (const game::Event& e : tank.events) { ... }
//
// Threading: owned by one thread (the dive's); nothing is shared.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "game/adaptation.hpp"
#include "game/fish.hpp"
#include "game/fish_grid.hpp"
#include "game/form.hpp"
#include "game/geometry.hpp"
#include "game/random.hpp"
#include "game/shadow.hpp"
#include "game/spirit.hpp"

namespace game::tank {

// Scene lines of the tank.
inline constexpr float kSurfaceY = -250;
inline constexpr float kFloorY = 320;
inline constexpr float kSceneWidth = 1280;
inline constexpr float kSceneHeight = 720;

// --- Events -------------------------------------------------------------------

enum class EventKind : std::uint8_t {
  PelletDropped = 0,    // point of the pellet
  PelletSettled = 1,    // (x, 320)
  PelletEaten = 2,      // point of the eating fish
  PreyEaten = 3,        // point of the hunter
  FishStruck = 4,       // point of the struck fish
  FishBorn = 5,         // point of birth
  FishDied = 6,         // point of the dead fish
  FishSaved = 7,        // point of the saved fish
  FishStarving = 8,     // point of the fish
  FormReached = 9,      // Form payload, point of the fish
  MoteDropped = 10,     // point of the mote
  MoteCollected = 11,   // light and point of the mote
  MoteLost = 12,        // point of the mote
  ShadowAppeared = 13,  // ShadowKind payload and point
  ShadowBurned = 14,    // point of the flare
  FlareMissed = 15,     // point of the flare
  ShadowFed = 16,       // point of the pellet
  ShadowDestroyed = 17, // ShadowKind payload and point
  RemnantRipened = 18,  // point
  AttackWarned = 19,    // the attack's centre x in point.x (y is 0)
  AttackArrived = 20,   // ShadowKind payload and point
  DashEnded = 21,       // ShadowKind payload and point of the shadow
  AttackOver = 22,      // nothing
  SpiritActed = 23,     // SpiritKind payload and point of the spirit
};

inline constexpr std::size_t kEventKindCount = 24;

// One thing that happened in the tank: 16 bytes, plain. Fields a kind does
// not carry are zero.
struct Event {
  EventKind kind = EventKind::AttackOver;
  std::uint8_t payload = 0;  // Form, ShadowKind or SpiritKind byte (kinds 9, 13, 17, 20, 21, 23)
  std::uint32_t light = 0;   // light amount of MoteCollected
  Point point;               // scene point (AttackWarned: centre x only)

  [[nodiscard]] static constexpr Event at(EventKind kind, Point p) { return {kind, 0, 0, p}; }
  [[nodiscard]] static constexpr Event form_reached(Form f, Point p) {
    return {EventKind::FormReached, static_cast<std::uint8_t>(f), 0, p};
  }
  [[nodiscard]] static constexpr Event of_shadow(EventKind kind, ShadowKind k, Point p) {
    return {kind, static_cast<std::uint8_t>(k), 0, p};
  }
  [[nodiscard]] static constexpr Event of_spirit(SpiritKind k, Point p) {
    return {EventKind::SpiritActed, static_cast<std::uint8_t>(k), 0, p};
  }
  [[nodiscard]] static constexpr Event mote_collected(std::uint32_t light, Point p) {
    return {EventKind::MoteCollected, 0, light, p};
  }
  [[nodiscard]] static constexpr Event attack_warned(float centre_x) {
    return {EventKind::AttackWarned, 0, 0, {centre_x, 0}};
  }
  [[nodiscard]] static constexpr Event attack_over() { return {EventKind::AttackOver, 0, 0, {}}; }

  [[nodiscard]] constexpr Form form() const { return static_cast<Form>(payload); }
  [[nodiscard]] constexpr ShadowKind shadow_kind() const { return static_cast<ShadowKind>(payload); }
  [[nodiscard]] constexpr SpiritKind spirit_kind() const { return static_cast<SpiritKind>(payload); }

  friend constexpr bool operator==(const Event&, const Event&) = default;
};
static_assert(sizeof(Event) == 16);

// --- Records --------------------------------------------------------------------

struct Pellet {
  Point position;
  float food = 1;        // size a fish gains by eating it
  float floor_time = 0;  // seconds on the floor
  float age = 0;         // seconds in the water
  bool consumed = false;

  friend constexpr bool operator==(const Pellet&, const Pellet&) = default;
};

// Size class and look of a mote: 0 spark, 1 glimmer, 2 orb, 3 pearl, 4 shard.
enum class MoteKind : std::uint8_t { Spark = 0, Glimmer = 1, Orb = 2, Pearl = 3, Shard = 4 };

// Pick radius of a mote kind: 6, 8, 11, 14, 14.
[[nodiscard]] float mote_radius(MoteKind k);

// Kind of a mote a fish drops with this light: 4 for a leviathan-grade fish,
// else by light (under 25, 80, 250, and above).
[[nodiscard]] MoteKind mote_kind_for(const Fish& fish, std::uint32_t light);

struct Mote {
  Point position;
  std::uint32_t light = 0;  // worth when gathered
  float age = 0;            // seconds
  float phase = 0;          // random in 0..6 at creation
  MoteKind kind = MoteKind::Spark;
  bool collected = false;

  friend constexpr bool operator==(const Mote&, const Mote&) = default;
};

// Result of Tank::nearest_prey.
struct Prey {
  Point position;
  std::uint32_t id = 0;
  float distance = 0;
};

// --- Tank -----------------------------------------------------------------------

struct Tank {
  std::vector<Fish> fish;        // insertion order
  std::vector<Pellet> pellets;
  std::vector<Mote> motes;
  std::vector<Shadow> shadows;
  std::vector<Spirit> spirits;   // at most one per kind
  std::vector<Event> events;     // drained by the owner
  FishGrid grid;                 // over fish
  Rng rng;                       // seeded generator
  float clock = 0;               // seconds
  std::uint32_t next_id = 1;     // id of the next fish or shadow
  bool turtle_used = false;      // the Old Turtle has saved a fish at this depth

  Tank() = default;
  // An empty tank whose generator starts from state.
  explicit Tank(std::uint64_t rng_state) { rng.state = rng_state; }

  // Adds a fish (four draws), inserts it into the grid and returns its id.
  std::uint32_t add_fish(Point position, float size);
  // Adds a shadow built from the generator (blobs + 1 draws), raises
  // ShadowAppeared and returns its id.
  std::uint32_t add_shadow(ShadowKind kind, Point position);
  // Adds a spirit at its home unless one of that kind is present.
  void add_spirit(SpiritKind kind);
  // Rebuilds the grid from the whole fish list.
  void index_fish();
  // Drops a pellet (y raised to at least -236) and raises PelletDropped.
  void drop_pellet(Point position, float food);
  // Appends a mote (one draw for its phase) and raises MoteDropped.
  void drop_mote(Point position, std::uint32_t light, MoteKind kind);
  // Collects the mote at an index and returns its light; 0 and no change
  // for an index outside the list or a mote already collected.
  std::uint32_t collect_mote(std::size_t index);
  // Number of living fish.
  [[nodiscard]] std::size_t living_fish() const;
  // Mean position of the living fish; (0, 0) when none lives.
  [[nodiscard]] Point school_center() const;
  // Removes every shadow at once, raising nothing.
  void clear_threats();

  // Id of the living fish under a point (nearest within reach + 14).
  [[nodiscard]] std::optional<std::uint32_t> fish_at(Point p) const;
  // Index of the uncollected mote with the smallest gap (distance minus its
  // kind's radius) below reach; ties to the earlier mote.
  [[nodiscard]] std::optional<std::size_t> mote_at(Point p, float reach) const;
  // Index of the living shadow containing p whose centre is nearest p.
  [[nodiscard]] std::optional<std::size_t> shadow_at(Point p) const;
  // The nearest living fish f with accept(f) whose distance from p is below
  // range (search (c) of the grid); ties to the lower fish index.
  template <class Accept>
  [[nodiscard]] std::optional<fish_grid::Nearest> nearest_fish(Point p, float range,
                                                               Accept&& accept) const {
    return fish_grid::nearest_fish(grid, fish, p, range, accept);
  }
  // Nearest prey of hunter within range: Fish::is_prey_for, or with any_fry
  // any living fry (size below 2) other than the hunter.
  [[nodiscard]] std::optional<Prey> nearest_prey(const Fish& hunter, bool any_fry,
                                                 float range) const;

  // Burns the shadow at an index with a flare of strength at a point; true
  // when it hurt (ShadowBurned), false when it missed (FlareMissed) or the
  // index is outside the list (no event).
  bool flare(std::size_t index, float strength, Point p);
  // Gives the living fish with an id an elixir of adaptation index 0..4:
  // the level rises to at least 0.78 (0.62 for Jaw); new forms raise
  // FormReached. False for an unknown id or index.
  bool infuse(std::uint32_t fish_id, std::uint8_t adaptation);

  // Advances the whole tank by dt seconds in the fixed order of phases
  // (pellets, Hungerers, motes, fish, eaten fish, fish motes, births,
  // shadows, spawns, spirits, deaths, destroyed shadows) and returns the
  // light the Wisp gathered, wrapping at 32 bits. Defined in tank_step.cpp.
  std::uint32_t step(float dt);
};

}  // namespace game::tank

namespace game {
using tank::Event;
using tank::EventKind;
using tank::Mote;
using tank::MoteKind;
using tank::Pellet;
using tank::Tank;
}  // namespace game
