// The game's compiled-in audio texts: the effects palette, the music
// palette and the song files, one per music track.

#include "audio/content.hpp"

#include <array>

namespace murkmere::audio {

namespace {

// Each ## heading is one effect, built from waveform lines and @ settings. The bell and tick here
// are separate from those in the music palette: this bell has @decay 0.9, the other 0.5, so
// editing one leaves the other as it was. Envelopes must fit what the tests measure. The click,
// with @decay 0.07, has to sound for about 0.07 s and peak above 0.05 at full levels, and what a
// busy frame starts, apart from the alarm, has to end within 3 s. The alarm's @attack 4 is the
// four-second swell that keeps it audible after that, inside a voice of 5 s.
constexpr std::string_view kEffects = R"audio(# Meta

title Murkmere Effects
author Murkmere sound team

# Sounds

## glass_spark
sine 1
sine@2 0.18
@attack 0.002
@decay 0.22 ease-out
@volume 0.4

## glass_glimmer
sine 1
sine@3 0.25
sine@2 0.1
@attack 0.002
@decay 0.3 ease-out
@volume 0.42

## glass_orb
sine 1
sine@3 0.3
sine@1.5 0.2
sine@5 0.08
@attack 0.002
@decay 0.42 ease-out
@volume 0.42

## glass_pearl
sine 1
sine@2 0.4
sine@3 0.3
sine@4.2 0.12
@attack 0.002
@decay 0.7 ease-out
@volume 0.4

## glass_shard
triangle 0.5
sine 0.6
sine@2.76 0.25
sine@5.4 0.1
@attack 0.002
@decay 1 ease-out
@volume 0.4

## plop
sine 1
@attack 0.003
@decay 0.14 ease-out
@slide 9 0.07
@volume 0.5

## bubble
sine 1
@attack 0.003
@decay 0.12 ease-out
@slide 12 0.05
@volume 0.22

## crunch
sine 0.05
@attack 0.001
@decay 0.09 ease-out
@noise 1
@filter 1500 2500 0.05
@volume 0.4

## pop
sine 1
@attack 0.002
@decay 0.12 ease-out
@slide -14 0.05
@volume 0.5

## bell
triangle 0.6
sine 0.4
sine@2 0.2
@attack 0.004
@decay 0.9 ease-out
@volume 0.32

## growl
saw 0.5
soft_square 0.3
sine 0.5
@attack 0.3 ease-in
@decay 0.9 ease-out
@noise 0.25
@slide -5 1.2
@vibrato 7 0.3
@distortion 0.4
@filter 520
@volume 0.55

## zap
saw 0.6
hard_square 0.3 duty 0.125
@attack 0.001
@decay 0.18 ease-out
@slide -24 0.14
@distortion 0.3
@volume 0.3

## thud
sine 1
triangle@0.5 0.4
@attack 0.002
@decay 0.16 ease-out
@slide -10 0.08
@volume 0.7

## burst
sine 1
sine@0.5 0.6
@attack 0.002
@decay 0.8 ease-out
@noise 0.4
@slide -24 0.35
@distortion 0.3
@volume 0.7

## mourn
triangle 0.7
sine 0.5
sine@2 0.1
@attack 0.08
@decay 0.9 ease-out
@vibrato 4 0.2
@volume 0.5

## gulp
sine 1
@attack 0.003
@decay 0.1 ease-out
@slide -7 0.1
@volume 0.5

## twinkle
sine 1
sine@2 0.3
@attack 0.002
@decay 0.4 ease-out
@volume 0.3

## whoosh
sine 0.1
@attack 0.9 ease-in
@decay 1.2 ease-out
@noise 1
@slide -12 2
@filter 900 1800 1.5
@volume 0.6

## tick
sine 1
sine@2 0.2
@attack 0.001
@decay 0.05 ease-out
@volume 0.25

## click
triangle 1
sine@2 0.3
@attack 0.001
@decay 0.07 ease-out
@volume 0.4

## dull
triangle 1
@attack 0.002
@decay 0.2 ease-out
@filter 600
@volume 0.5

## alarm
saw 0.4
sine 0.7
@attack 4 ease-in
@decay 0.3 ease-out
@vibrato 3 0.25
@distortion 0.15
@filter 400
@volume 0.5
)audio";

}  // namespace

// The view points into a string literal, so it stays valid for the whole run and the caller
// neither frees nor copies it. Nothing is parsed here: a mistake in the palette text compiles
// without complaint and can only show once the text is loaded, which is why a test checks that a
// live system has its effects.
std::string_view effects_palette() { return kEffects; }

}  // namespace murkmere::audio

namespace murkmere::audio::music {

namespace {

// Holds the sounds and motifs the songs share through their "palette.track" import, so a change
// here is heard in each song that uses the entry. Motif rows give start, pitch and length:
// prog_bright opens with 0, 4 and 7 all starting at 0 for 8, a chord. The prog_ motifs end at 24 +
// 6 = 30, leaving two beats of a 32-beat section for the release. The leit variants keep one
// rhythm: leit_long and leit_minor_long double its times (0.5 7 1.5 becomes 1 7 3) and leit_inv
// negates its pitches, so a rhythm change belongs in all of them.
constexpr std::string_view kPalette = R"audio(# Meta

title Murkmere Music Palette
author Murkmere sound team

# Sounds

## bell
sine 1
sine@3 0.18
sine@2 0.08
@attack 0.005
@decay 0.5 ease-out
@volume 0.3

## chime
triangle 0.5
sine 0.6
sine@2 0.2
@attack 0.004
@decay 0.5 ease-out
@volume 0.28

## pad
triangle 0.6
sine 0.5
@attack 2 ease-in
@release 2.5 ease-out
@volume 0.2

## deep
sine 1
triangle 0.25
@attack 3 ease-in
@release 3 ease-out
@volume 0.3

## drip
sine 1
@attack 0.003
@decay 0.5 ease-out
@slide 10 0.05
@volume 0.18

## toll
sine 1
sine@2.4 0.12
sine@0.5 0.3
@attack 0.01
@decay 0.5 ease-out
@volume 0.35

## marimba
sine 1
sine@2 0.4
sine@4 0.08
@attack 0.004
@decay 0.4 ease-out
@volume 0.34

## pluck
triangle 0.6
sine 0.6
@attack 0.004
@decay 0.5 ease-out
@volume 0.36

## glass
sine 1
sine@3 0.12
triangle@2 0.1
@attack 0.012
@decay 1.5 ease-out
@volume 0.28

## swell
sine 1
triangle 0.3
@attack 1.4 ease-in
@release 1.8 ease-out
@vibrato 3.5 0.04
@volume 0.24

## air
sine 0.7
sine@2 0.3
@attack 3 ease-in
@release 3 ease-out
@tremolo 0.35 0.3
@volume 0.12

## drone
triangle 0.7
sine 0.6
saw 0.12
@attack 2.5 ease-in
@release 3 ease-out
@volume 0.24

## thump
sine 1
@attack 0.003
@decay 0.4 ease-out
@slide -12 0.1
@volume 0.7

## stab
saw 0.4
sine 0.6
@attack 0.01
@decay 0.5 ease-out
@volume 0.2

## cry
saw 0.35
triangle 0.5
@attack 0.05
@decay 1.2 ease-out
@vibrato 5 0.12
@volume 0.2

## tick
sine 0.4
hard_square 0.5 duty 0.25
@attack 0.001
@decay 0.05
@volume 0.14

# Motifs

## sun_a
0 12 0.5
0.5 16 1.5
2.5 14 0.5
3 19 1
4 16 2

## sun_b
0 14 0.5
0.5 12 1.5
2.5 9 0.5
3 12 2.5

## menu_a
0 7 1.5
1.5 12 2
4 10 1
5 15 2.5
8 12 1
9 7 3

## menu_b
0 5 1.5
2 10 2
4.5 7 3.5

## dusk_a
0 12 1
1 15 2
4 10 1
5 17 1.5
7 12 3

## dusk_b
0 15 1
1 12 2
4 7 1
5 10 3

## toll_a
0 0 6
7 -5 8

## leit
0 0 0.5
0.5 7 1.5
2.5 4 0.5
3 9 0.5
3.5 7 3.5

## leit_minor
0 0 0.5
0.5 7 1.5
2.5 3 0.5
3 10 0.5
3.5 7 3.5

## leit_long
0 0 1
1 7 3
5 4 1
6 9 1
7 7 7

## leit_minor_long
0 0 1
1 7 3
5 3 1
6 10 1
7 7 7

## leit_inv
0 0 0.5
0.5 -7 1.5
2.5 -4 0.5
3 -9 0.5
3.5 -7 3.5

## leit_dark
0 0 0.5
0.5 6 1.5
2.5 3 0.5
3 10 0.5
3.5 6 3.5

## prog_bright
0 0 8
0 4 8
0 7 8
8 -3 8
8 0 8
8 4 8
16 -7 8
16 -3 8
16 0 8
24 -5 6
24 0 6
24 2 6

## prog_bright_b
0 -7 8
0 -3 8
0 0 8
8 0 8
8 4 8
8 7 8
16 -3 8
16 0 8
16 4 8
24 -5 6
24 0 6
24 2 6

## prog_minor
0 0 8
0 3 8
0 7 8
8 -4 8
8 0 8
8 3 8
16 -9 8
16 -5 8
16 -2 8
24 -2 6
24 2 6
24 5 6

## prog_minor_b
0 0 8
0 3 8
0 7 8
8 -7 8
8 -4 8
8 0 8
16 -4 8
16 0 8
16 3 8
24 -5 6
24 -2 6
24 2 6

## prog_dark
0 0 8
0 7 8
8 -4 8
8 3 8
16 1 8
16 8 8
24 -5 6
24 2 6

## root_bright
0 0 4
5 0 2.5
8 -3 4
13 -3 2.5
16 -7 4
21 -7 2.5
24 -5 4
29 -5 2.5

## root_bright_b
0 -7 4
5 -7 2.5
8 0 4
13 0 2.5
16 -3 4
21 -3 2.5
24 -5 4
29 -5 2.5

## root_minor
0 0 4
5 0 2.5
8 -4 4
13 -4 2.5
16 -9 4
21 -9 2.5
24 -2 4
29 -2 2.5

## root_minor_b
0 0 4
5 0 2.5
8 -7 4
13 -7 2.5
16 -4 4
21 -4 2.5
24 -5 4
29 -5 2.5

## root_dark
0 0 6
8 -4 6
16 1 6
24 -5 6

## bubbles_a
0 0 0.25
0.75 7 0.25
1.5 4 0.25
2.5 9 0.25
3 7 0.25
4.5 2 0.25
5.25 4 0.25
6 12 0.25
7.5 9 0.25
8.5 7 0.25
9.25 12 0.25
10 14 0.25
11.5 9 0.25
12.25 7 0.25
13 4 0.25
14.5 2 0.25
15.25 0 0.25

## bubbles_b
0 12 0.25
0.25 16 0.25
2.5 14 0.25
2.75 19 0.25
5 9 0.25
5.25 12 0.25
7.5 16 0.25
7.75 14 0.25
10 19 0.25
10.25 16 0.25
12.5 12 0.25
12.75 14 0.25
14.5 9 0.25
14.75 7 0.25

## bubbles_minor
0 0 0.25
0.75 7 0.25
1.5 3 0.25
2.5 10 0.25
3 7 0.25
4.5 5 0.25
5.25 3 0.25
6 12 0.25
7.5 10 0.25
8.5 7 0.25
9.25 12 0.25
10 15 0.25
11.5 10 0.25
12.25 7 0.25
13 3 0.25
14.5 5 0.25
15.25 0 0.25

## bubbles_minor_b
0 12 0.25
0.25 15 0.25
2.5 10 0.25
2.75 17 0.25
5 7 0.25
5.25 12 0.25
7.5 15 0.25
7.75 10 0.25
10 17 0.25
10.25 15 0.25
12.5 12 0.25
12.75 10 0.25
14.5 7 0.25
14.75 5 0.25
)audio";

// Four sections of 32 beats at tempo 58, about 33 s each (32 * 60 / 58), chained by jumps. A
// conditional jump comes first and the unconditional one stands last as the fallback, so from
// menu_b a random value of 0.3 leads to menu_c and 0.7 to menu_d. No section lacks that fallback,
// so the music goes on without an end. The echo time 1.03 is one beat in seconds (60 / 58 =
// 1.034); a new tempo needs new echo times, or the repeats drift off the beat. Both pads sit at
// transpose -24, an octave below the pads of Sunlit and Twilight.
constexpr std::string_view kMenu = R"audio(# Imports

palette.track

# Meta

title Menu
author Murkmere sound team

# Songs

## menu
@tempo 58
@length 32
@layer menu_PadA
@layer menu_Bell
@layer menu_Floor
@layer menu_Drops
@jump menu_b

## menu_b
@tempo 58
@length 32
@layer menu_PadB
@layer menu_Air
@layer menu_Floor
@layer menu_LeitFull
@layer menu_Drops
@jump menu_c if random < 0.5
@jump menu_d

## menu_c
@tempo 58
@length 32
@layer menu_PadA
@layer menu_BellB
@layer menu_Glass
@layer menu_Air
@jump menu_d if random < 0.5
@jump menu

## menu_d
@tempo 58
@length 32
@layer menu_PadB
@layer menu_Floor
@layer menu_LeitFragment
@layer menu_Drops
@jump menu if random < 0.5
@jump menu_c

# Layers

## menu_PadA
@effect lowpass 1800
@effect reverb 0.85 0.75 0.5
motif prog_minor 0 pad transpose -24

## menu_PadB
@effect lowpass 1800
@effect reverb 0.85 0.75 0.5
motif prog_minor_b 0 pad transpose -24

## menu_Bell
@volume 0.85
@effect reverb 0.8 0.7 0.45
motif menu_a 2 chime transpose -5
motif menu_b 18 chime

## menu_BellB
@volume 0.8
@effect reverb 0.8 0.7 0.45
motif menu_b 4 chime transpose 2
motif menu_a 16 chime transpose -12

## menu_Floor
@loop 8
@effect lowpass 500
deep 0 -29 7.5

## menu_Air
@volume 0.8
@effect reverb 0.9 0.8 0.5
air 2 -5 14
air 17 0 14

## menu_Glass
@volume 0.45
@effect echo 1.03 0.4 0.3
@effect reverb 0.8 0.7 0.4
motif bubbles_minor 0 glass transpose -5
  trim 0 9

## menu_LeitFull
@volume 0.85
@effect echo 1.03 0.3 0.25
@effect reverb 0.8 0.7 0.45
motif leit_minor_long 4 glass

## menu_LeitFragment
@volume 0.8
@effect echo 1.03 0.35 0.3
@effect reverb 0.8 0.7 0.45
motif leit_minor 14 glass transpose 12
  trim 0 4

## menu_Drops
@volume 0.7
@effect echo 1.03 0.4 0.35
drip 13 12 0.3
drip 14.5 15 0.3
drip 28 10 0.3
)audio";

constexpr std::string_view kSunlit = R"audio(# Imports

palette.track

# Meta

title Sunlit
author Murkmere sound team

# Songs

## sunlit
@tempo 88
@length 32
@layer sunlit_PadA
@layer sunlit_Floor
@layer sunlit_Air
@layer sunlit_DropsA
@layer sunlit_LeitFragment
@jump sunlit_bubbles

## sunlit_bubbles
@tempo 88
@length 32
@layer sunlit_PadB
@layer sunlit_RootA
@layer sunlit_BubblesA
@layer sunlit_DropsB
@jump sunlit_play if random < 0.5
@jump sunlit_theme

## sunlit_play
@tempo 88
@length 32
@layer sunlit_PadA
@layer sunlit_RootB
@layer sunlit_BubblesB
@layer sunlit_Sun
@layer sunlit_Floor
@jump sunlit_theme if random < 0.5
@jump sunlit_drift

## sunlit_theme
@tempo 88
@length 32
@layer sunlit_PadB
@layer sunlit_RootA
@layer sunlit_Air
@layer sunlit_LeitFull
@layer sunlit_DropsA
@jump sunlit_drift if random < 0.55
@jump sunlit_play

## sunlit_drift
@tempo 88
@length 32
@layer sunlit_PadA
@layer sunlit_Floor
@layer sunlit_Air
@layer sunlit_BubblesC
@layer sunlit_SunLow
@jump sunlit_calm if random < 0.5
@jump sunlit_bubbles

## sunlit_calm
@tempo 88
@length 32
@layer sunlit_PadB
@layer sunlit_Floor
@layer sunlit_DropsB
@layer sunlit_LeitTail
@jump sunlit if random < 0.5
@jump sunlit_play

# Layers

## sunlit_PadA
@volume 0.85
@effect lowpass 2400
@effect reverb 0.7 0.6 0.4
motif prog_bright 0 pad transpose -12

## sunlit_PadB
@volume 0.85
@effect lowpass 2400
@effect reverb 0.7 0.6 0.4
motif prog_bright_b 0 pad transpose -12

## sunlit_Floor
@volume 0.9
@loop 8
deep 0 -24 7.5

## sunlit_Air
@volume 0.8
@effect reverb 0.8 0.7 0.5
air 2 7 14
air 17 12 14

## sunlit_RootA
@volume 0.8
@effect lowpass 700
motif root_bright 0 pluck transpose -24

## sunlit_RootB
@volume 0.8
@effect lowpass 700
motif root_bright_b 0 pluck transpose -24

## sunlit_BubblesA
@volume 0.7
@effect echo 0.34 0.3 0.3
@effect reverb 0.5 0.5 0.25
motif bubbles_a 0 marimba
motif bubbles_b 16 marimba

## sunlit_BubblesB
@volume 0.65
@effect echo 0.34 0.3 0.3
@effect reverb 0.5 0.5 0.25
motif bubbles_b 0 glass
motif bubbles_a 16 marimba transpose 12

## sunlit_BubblesC
@volume 0.55
@effect echo 0.68 0.4 0.35
@effect reverb 0.6 0.6 0.3
motif bubbles_b 8 marimba transpose -5
motif bubbles_a 24 glass transpose 12
  trim 0 8

## sunlit_Sun
@volume 0.85
@effect reverb 0.6 0.6 0.35
motif sun_a 2 bell
motif sun_b 10 bell
motif sun_a 18 bell transpose -5
motif sun_b 26 bell

## sunlit_SunLow
@volume 0.7
@effect reverb 0.6 0.6 0.35
motif sun_b 4 chime transpose -12
motif sun_a 20 chime transpose -12
  trim 0 3

## sunlit_LeitFragment
@volume 0.9
@effect echo 0.68 0.35 0.3
@effect reverb 0.7 0.7 0.4
motif leit 18 glass transpose 12
  trim 0 3

## sunlit_LeitFull
@volume 0.9
@effect echo 0.68 0.3 0.25
@effect reverb 0.7 0.7 0.4
motif leit_long 4 glass transpose 12
motif leit 22 marimba transpose 12

## sunlit_LeitTail
@volume 0.8
@effect reverb 0.75 0.7 0.45
motif leit 12 glass transpose 24
  trim 2 3

## sunlit_DropsA
@volume 0.75
@effect echo 0.34 0.3 0.3
drip 5 16 0.3
drip 13.5 19 0.3
drip 21 14 0.3
drip 29.5 12 0.3

## sunlit_DropsB
@volume 0.7
@effect echo 0.51 0.35 0.3
drip 3 12 0.3
drip 9.5 16 0.3
drip 11 19 0.3
drip 26 14 0.3
)audio";

// Uses the minor forms of the chord, bubble and leit motifs at tempo 66, so a section lasts about
// 29 s. A beat is 0.91 s, and the echoes at 0.45 and 0.9 are half a beat and a whole one. After
// the opening, the only way back to the section twilight is from twilight_e, taken when random is
// below 0.45; otherwise it goes to twilight_c. In twilight_Dusk the first phrase runs from 3 to 13
// and the second from 17 to 25, so they do not overlap; keep that gap when moving either.
constexpr std::string_view kTwilight = R"audio(# Imports

palette.track

# Meta

title Twilight
author Murkmere sound team

# Songs

## twilight
@tempo 66
@length 32
@layer twilight_PadA
@layer twilight_Floor
@layer twilight_Air
@layer twilight_Drops
@layer twilight_Dusk
@jump twilight_b

## twilight_b
@tempo 66
@length 32
@layer twilight_PadB
@layer twilight_RootA
@layer twilight_Bubbles
@layer twilight_LeitFragment
@jump twilight_c if random < 0.5
@jump twilight_d

## twilight_c
@tempo 66
@length 32
@layer twilight_PadA
@layer twilight_RootB
@layer twilight_Floor
@layer twilight_LeitFull
@layer twilight_Drops
@jump twilight_d if random < 0.5
@jump twilight_e

## twilight_d
@tempo 66
@length 32
@layer twilight_PadB
@layer twilight_Air
@layer twilight_Dusk
@layer twilight_BubblesLow
@jump twilight_e if random < 0.55
@jump twilight_b

## twilight_e
@tempo 66
@length 32
@layer twilight_PadA
@layer twilight_Floor
@layer twilight_Drops
@layer twilight_LeitTail
@jump twilight if random < 0.45
@jump twilight_c

# Layers

## twilight_PadA
@volume 0.85
@effect lowpass 1700
@effect reverb 0.8 0.7 0.45
motif prog_minor 0 pad transpose -12

## twilight_PadB
@volume 0.85
@effect lowpass 1700
@effect reverb 0.8 0.7 0.45
motif prog_minor_b 0 pad transpose -12

## twilight_Floor
@volume 0.9
@loop 8
@effect lowpass 600
deep 0 -29 7.5

## twilight_Air
@volume 0.8
@effect reverb 0.85 0.75 0.5
air 4 3 12
air 18 8 12

## twilight_RootA
@volume 0.8
@effect lowpass 600
motif root_minor 0 pluck transpose -24

## twilight_RootB
@volume 0.8
@effect lowpass 600
motif root_minor_b 0 pluck transpose -24

## twilight_Bubbles
@volume 0.55
@effect echo 0.45 0.35 0.3
@effect reverb 0.6 0.6 0.3
@effect lowpass 2600
motif bubbles_minor 0 marimba transpose -5
motif bubbles_minor_b 16 marimba transpose -5

## twilight_BubblesLow
@volume 0.5
@effect echo 0.9 0.4 0.3
@effect reverb 0.7 0.65 0.35
@effect lowpass 2200
motif bubbles_minor_b 0 glass transpose -12
motif bubbles_minor 16 glass transpose -17
  trim 0 9

## twilight_Dusk
@volume 0.8
@effect reverb 0.7 0.7 0.4
motif dusk_a 3 bell transpose -5
motif dusk_b 17 bell transpose -5

## twilight_LeitFragment
@volume 0.85
@effect echo 0.9 0.35 0.3
@effect reverb 0.75 0.7 0.45
motif leit_minor 10 glass
  trim 0 3

## twilight_LeitFull
@volume 0.85
@effect echo 0.9 0.3 0.25
@effect reverb 0.75 0.7 0.45
motif leit_minor_long 2 glass

## twilight_LeitTail
@volume 0.75
@effect reverb 0.8 0.75 0.5
motif leit_minor 20 glass transpose 12
  trim 2 3

## twilight_Drops
@volume 0.7
@effect echo 0.9 0.4 0.35
drip 8 7 0.3
drip 12.5 10 0.3
drip 22 5 0.3
drip 30 3 0.3
)audio";

// Shares the minor chord motifs with Twilight but places the pads an octave lower (-24 against
// -12), behind a lowpass of 1000 instead of 1700. midnight_Dusk drops its phrases by an octave
// too, from -5 to -17. The floor sounds two deep notes at once, seven steps apart, under a layer
// volume of 0.4, where Twilight has a single note at 0.9; raising that volume lifts both notes
// together. The echo time 1.07 is one beat at tempo 56 (60 / 56) and has to move with it. Only
// midnight_d leads back to the opening section.
constexpr std::string_view kMidnight = R"audio(# Imports

palette.track

# Meta

title Midnight
author Murkmere sound team

# Songs

## midnight
@tempo 56
@length 32
@layer midnight_PadA
@layer midnight_Floor
@layer midnight_Air
@layer midnight_Drops
@jump midnight_b

## midnight_b
@tempo 56
@length 32
@layer midnight_PadB
@layer midnight_Floor
@layer midnight_LeitFragment
@layer midnight_Dusk
@jump midnight_c if random < 0.5
@jump midnight_d

## midnight_c
@tempo 56
@length 32
@layer midnight_PadA
@layer midnight_Root
@layer midnight_Air
@layer midnight_LeitFull
@layer midnight_Drops
@jump midnight_d if random < 0.5
@jump midnight_e

## midnight_d
@tempo 56
@length 32
@layer midnight_PadB
@layer midnight_Floor
@layer midnight_Glass
@layer midnight_Drops
@jump midnight_e if random < 0.5
@jump midnight

## midnight_e
@tempo 56
@length 32
@layer midnight_PadA
@layer midnight_Root
@layer midnight_Dusk
@layer midnight_LeitTail
@jump midnight_b if random < 0.5
@jump midnight_c

# Layers

## midnight_PadA
@volume 0.4
@effect lowpass 1000
@effect reverb 0.85 0.8 0.5
motif prog_minor 0 pad transpose -24

## midnight_PadB
@volume 0.4
@effect lowpass 1000
@effect reverb 0.85 0.8 0.5
motif prog_minor_b 0 pad transpose -24

## midnight_Floor
@volume 0.4
@loop 8
@effect lowpass 420
deep 0 -36 7.5
deep 0 -29 7.5

## midnight_Air
@volume 0.7
@effect lowpass 1800
@effect reverb 0.9 0.8 0.5
air 6 -5 14
air 20 0 14

## midnight_Root
@volume 0.5
@effect lowpass 420
motif root_dark 0 pluck transpose -36

## midnight_Glass
@volume 0.45
@effect lowpass 2200
@effect echo 1.07 0.4 0.3
@effect reverb 0.85 0.8 0.5
motif bubbles_minor 0 glass transpose -17
  trim 0 9
motif bubbles_minor_b 16 glass transpose -12
  trim 0 6

## midnight_Dusk
@volume 0.65
@effect lowpass 2400
@effect reverb 0.85 0.8 0.5
motif dusk_a 6 bell transpose -17
motif dusk_b 20 bell transpose -17

## midnight_LeitFragment
@volume 0.65
@effect lowpass 2400
@effect echo 1.07 0.35 0.3
@effect reverb 0.85 0.8 0.5
motif leit_minor 12 bell transpose -12
  trim 0 3

## midnight_LeitFull
@volume 0.65
@effect lowpass 2400
@effect echo 1.07 0.3 0.25
@effect reverb 0.85 0.8 0.5
motif leit_minor_long 4 bell transpose -12

## midnight_LeitTail
@volume 0.55
@effect lowpass 2000
@effect reverb 0.9 0.8 0.5
motif leit_minor 18 bell transpose -12
  trim 2 3

## midnight_Drops
@volume 0.6
@effect echo 1.07 0.45 0.4
drip 11 -2 0.3
drip 17.5 -5 0.3
drip 25.5 -5 0.3
)audio";

// Both pads play prog_dark, whose chords are bare pairs seven steps apart; abyss_PadB is the same
// motif five steps lower (-41 against -36), so an edit to prog_dark changes both, as well as the
// pads of Hadal and Trench. abyss_LeitFull states its theme twice, from 6 to 13 and from 22 to 29,
// the second time an octave lower; the motif is seven beats long, so the statements stay apart and
// inside the section. At tempo 46 a section lasts about 42 s, and the echo time 1.3 is one beat
// (60 / 46).
constexpr std::string_view kAbyss = R"audio(# Imports

palette.track

# Meta

title Abyss
author Murkmere sound team

# Songs

## abyss
@tempo 46
@length 32
@layer abyss_PadA
@layer abyss_Floor
@layer abyss_Air
@jump abyss_b

## abyss_b
@tempo 46
@length 32
@layer abyss_PadB
@layer abyss_Floor
@layer abyss_Toll
@layer abyss_Drops
@jump abyss_c if random < 0.5
@jump abyss_d

## abyss_c
@tempo 46
@length 32
@layer abyss_PadA
@layer abyss_Air
@layer abyss_LeitFull
@layer abyss_Pulse
@jump abyss_d if random < 0.5
@jump abyss_e

## abyss_d
@tempo 46
@length 32
@layer abyss_PadB
@layer abyss_Floor
@layer abyss_Glass
@layer abyss_Toll
@jump abyss_e if random < 0.5
@jump abyss

## abyss_e
@tempo 46
@length 32
@layer abyss_PadA
@layer abyss_Pulse
@layer abyss_LeitTail
@layer abyss_Drops
@jump abyss_b if random < 0.5
@jump abyss_c

# Layers

## abyss_PadA
@volume 0.8
@effect lowpass 600
@effect reverb 0.9 0.85 0.55
motif prog_dark 0 pad transpose -36

## abyss_PadB
@volume 0.8
@effect lowpass 600
@effect reverb 0.9 0.85 0.55
motif prog_dark 0 pad transpose -41

## abyss_Floor
@loop 8
@effect lowpass 320
deep 0 -43 7.5
deep 0 -36 7.5

## abyss_Air
@volume 0.8
@effect lowpass 1400
@effect reverb 0.95 0.85 0.55
air 3 -12 14
air 19 -9 14

## abyss_Pulse
@volume 0.45
@loop 8
@effect lowpass 280
@effect tremolo 0.8 0.5
deep 0 -34 7.5

## abyss_Toll
@volume 0.6
@effect lowpass 1200
@effect reverb 0.9 0.85 0.5
motif toll_a 8 toll transpose -24

## abyss_Glass
@volume 0.4
@effect lowpass 1800
@effect echo 1.3 0.4 0.3
@effect reverb 0.9 0.85 0.5
motif bubbles_minor_b 0 glass transpose -24
  trim 0 6

## abyss_LeitFull
@volume 0.6
@effect lowpass 1600
@effect echo 1.3 0.3 0.25
@effect reverb 0.9 0.85 0.5
motif leit_dark 6 toll transpose -12
motif leit_dark 22 toll transpose -24

## abyss_LeitTail
@volume 0.5
@effect lowpass 1400
@effect reverb 0.95 0.85 0.55
motif leit_dark 14 glass transpose -12
  trim 1 4

## abyss_Drops
@volume 0.5
@effect echo 1.3 0.45 0.4
drip 10 -9 0.3
drip 27 -14 0.3
)audio";

constexpr std::string_view kHadal = R"audio(# Imports

palette.track

# Meta

title Hadal
author Murkmere sound team

# Songs

## hadal
@tempo 38
@length 32
@layer hadal_Floor
@layer hadal_Toll
@layer hadal_Air
@jump hadal_b

## hadal_b
@tempo 38
@length 32
@layer hadal_Floor
@layer hadal_Pad
@layer hadal_LeitFragment
@jump hadal_c if random < 0.5
@jump hadal_d

## hadal_c
@tempo 38
@length 32
@layer hadal_FloorLow
@layer hadal_Toll
@layer hadal_Glass
@layer hadal_Air
@jump hadal_d if random < 0.5
@jump hadal_e

## hadal_d
@tempo 38
@length 32
@layer hadal_Floor
@layer hadal_Pad
@layer hadal_Toll
@layer hadal_LeitFull
@jump hadal_e if random < 0.5
@jump hadal

## hadal_e
@tempo 38
@length 32
@layer hadal_FloorLow
@layer hadal_Air
@layer hadal_Pad
@layer hadal_LeitTail
@jump hadal_b if random < 0.5
@jump hadal_c

# Layers

## hadal_Floor
@volume 0.55
@loop 8
@effect lowpass 260
@effect reverb 0.9 0.9 0.5
deep 0 -48 7.5
deep 0 -41 7.5

## hadal_FloorLow
@volume 0.5
@loop 8
@effect lowpass 220
@effect reverb 0.9 0.9 0.5
deep 0 -46 7.5
deep 0 -39 7.5

## hadal_Pad
@volume 0.5
@effect lowpass 520
@effect reverb 0.95 0.9 0.55
motif prog_dark 0 pad transpose -48

## hadal_Air
@volume 0.7
@effect lowpass 1000
@effect reverb 0.95 0.9 0.55
air 4 -17 14
air 20 -14 14

## hadal_Toll
@volume 0.45
@effect lowpass 800
@effect reverb 0.95 0.9 0.6
toll 14 -34 4
toll 28 -39 4

## hadal_Glass
@volume 0.35
@effect lowpass 1200
@effect echo 1.58 0.4 0.3
@effect reverb 0.95 0.9 0.55
motif bubbles_minor_b 2 glass transpose -24
  trim 0 4

## hadal_LeitFragment
@volume 0.45
@effect lowpass 900
@effect reverb 0.95 0.9 0.6
motif leit_dark 8 toll transpose -24
  trim 0 3

## hadal_LeitFull
@volume 0.45
@effect lowpass 900
@effect echo 1.58 0.3 0.25
@effect reverb 0.95 0.9 0.6
motif leit_dark 6 toll transpose -24

## hadal_LeitTail
@volume 0.4
@effect lowpass 800
@effect reverb 0.95 0.9 0.6
motif leit_dark 18 toll transpose -36
  trim 2 3
)audio";

// Follows the same jump plan as Midnight, Abyss and Hadal: the first section leads only to the
// second, and only the fourth can return to the first. Each section has one floor, and
// trench_FloorLow lies two steps under trench_Floor (-48 and -41 against -46 and -39).
// trench_LeitInverted uses leit_inv, the theme with its pitches negated; transposed by -24, its
// lowest note is -9 - 24 = -33. The echo time 1.43 is one beat at tempo 42, and a section lasts
// about 46 s.
constexpr std::string_view kTrench = R"audio(# Imports

palette.track

# Meta

title Trench
author Murkmere sound team

# Songs

## trench
@tempo 42
@length 32
@layer trench_Floor
@layer trench_Pulse
@layer trench_Toll
@jump trench_b

## trench_b
@tempo 42
@length 32
@layer trench_Floor
@layer trench_Pad
@layer trench_Air
@layer trench_Leit
@jump trench_c if random < 0.5
@jump trench_d

## trench_c
@tempo 42
@length 32
@layer trench_FloorLow
@layer trench_Pulse
@layer trench_Toll
@layer trench_Glass
@jump trench_d if random < 0.5
@jump trench_e

## trench_d
@tempo 42
@length 32
@layer trench_Floor
@layer trench_Pad
@layer trench_Pulse
@layer trench_LeitInverted
@jump trench_e if random < 0.5
@jump trench

## trench_e
@tempo 42
@length 32
@layer trench_FloorLow
@layer trench_Air
@layer trench_Toll
@layer trench_Leit
@jump trench_b if random < 0.5
@jump trench_c

# Layers

## trench_Floor
@loop 8
@effect lowpass 300
@effect reverb 0.9 0.9 0.5
deep 0 -46 7.5
deep 0 -39 7.5

## trench_FloorLow
@loop 8
@effect lowpass 260
@effect reverb 0.9 0.9 0.5
deep 0 -48 7.5
deep 0 -41 7.5

## trench_Pulse
@volume 0.5
@loop 8
@effect lowpass 240
@effect tremolo 1.4 0.6
deep 0 -34 7.5

## trench_Pad
@volume 0.5
@effect lowpass 480
@effect reverb 0.95 0.9 0.55
motif prog_dark 0 pad transpose -48

## trench_Air
@volume 0.7
@effect lowpass 900
@effect reverb 0.95 0.9 0.55
air 2 -19 14
air 18 -16 14

## trench_Toll
@volume 0.5
@effect lowpass 900
@effect reverb 0.95 0.9 0.6
toll 6 -36 4
toll 22 -41 4

## trench_Glass
@volume 0.35
@effect lowpass 1200
@effect echo 1.43 0.4 0.3
@effect reverb 0.95 0.9 0.55
motif bubbles_minor 0 glass transpose -24
  trim 0 6

## trench_Leit
@volume 0.45
@effect lowpass 900
@effect echo 1.43 0.3 0.25
@effect reverb 0.95 0.9 0.6
motif leit_dark 10 toll transpose -24

## trench_LeitInverted
@volume 0.4
@effect lowpass 800
@effect reverb 0.95 0.9 0.6
motif leit_inv 12 toll transpose -24
)audio";

// A single section that jumps to itself without a condition: 16 beats at tempo 60 repeat every 16
// s for as long as the track is selected. The thumps press closer as it goes, first 2 beats apart,
// then 1, then 0.5 from beat 7 on, and stop at 11, so about five beats without a thump come before
// the loop starts over. An indented line belongs to the entry above it: the volume line makes only
// the upper drone note grow, from 0.5 to 1, and each trim shortens only its own cry.
constexpr std::string_view kWarning = R"audio(# Imports

palette.track

# Meta

title Warning
author Murkmere sound team

# Songs

## warning
@tempo 60
@length 16
@layer warning_Drone
@layer warning_Beat
@layer warning_Cry
@jump warning

# Layers

## warning_Drone
@volume 0.9
@effect lowpass 700
@effect reverb 0.9 0.85 0.5
drone 0 -41 16
drone 0 -34 16
  volume 0 0.5, 1 1

## warning_Beat
@volume 0.8
@effect lowpass 200
thump 0 -36 0.5
thump 2 -36 0.5
thump 4 -36 0.5
thump 5 -36 0.5
thump 6 -36 0.5
thump 7 -36 0.5
thump 7.5 -36 0.5
thump 8 -36 0.5
thump 8.5 -36 0.5
thump 9 -36 0.5
thump 9.5 -36 0.5
thump 10 -36 0.5
thump 10.5 -36 0.5
thump 11 -36 0.5

## warning_Cry
@volume 0.6
@effect lowpass 1400
@effect reverb 0.9 0.8 0.5
motif leit_dark 3 cry transpose -24
  trim 0 3
motif leit_dark 11 cry transpose -36
  trim 0 3
)audio";

// The fastest song, at tempo 116 with sections of about 16.6 s, and the only one with several
// sections whose opening already branches at random. danger_Pulse fills its 8-beat loop exactly,
// since the last thump ends at 7.5 + 0.5 = 8, and a later note would cross the loop point. The
// drone's second pair starts at 16 as the first ends, two steps higher. Where danger_Cry and
// danger_Leit sound together, in danger_c, the same motif enters at 6 and again at 8, so the
// second follows the first like a canon; shifting one layer changes that offset.
constexpr std::string_view kDanger = R"audio(# Imports

palette.track

# Meta

title Danger
author Murkmere sound team

# Songs

## danger
@tempo 116
@length 32
@layer danger_Pulse
@layer danger_Drone
@layer danger_Stabs
@layer danger_Leit
@jump danger_b if random < 0.5
@jump danger_c

## danger_b
@tempo 116
@length 32
@layer danger_Pulse
@layer danger_PulseHigh
@layer danger_Drone
@layer danger_StabsB
@jump danger_c if random < 0.5
@jump danger_d

## danger_c
@tempo 116
@length 32
@layer danger_PulseHigh
@layer danger_Drone
@layer danger_Stabs
@layer danger_Cry
@layer danger_Leit
@jump danger_d if random < 0.5
@jump danger

## danger_d
@tempo 116
@length 32
@layer danger_Pulse
@layer danger_Drone
@layer danger_StabsB
@layer danger_Cry
@jump danger if random < 0.5
@jump danger_b

# Layers

## danger_Pulse
@volume 1.2
@loop 8
@effect lowpass 260
thump 0 -36 0.5
thump 1.5 -36 0.5
thump 2 -36 0.5
thump 3.5 -36 0.5
thump 4 -36 0.5
thump 5.5 -36 0.5
thump 6 -36 0.5
thump 7 -36 0.5
thump 7.5 -36 0.5

## danger_PulseHigh
@volume 0.6
@loop 8
@effect lowpass 600
tick 0.5 12 0.1
tick 1 12 0.1
tick 1.5 12 0.1
tick 2.5 7 0.1
tick 3 12 0.1
tick 4.5 12 0.1
tick 5 12 0.1
tick 5.5 12 0.1
tick 6.5 7 0.1
tick 7 12 0.1

## danger_Drone
@volume 1.4
@effect lowpass 900
@effect reverb 0.8 0.8 0.4
drone 0 -41 16
drone 0 -34 16
drone 16 -39 16
drone 16 -32 16

## danger_Stabs
@effect lowpass 1600
@effect reverb 0.7 0.7 0.35
stab 0 -24 0.75
stab 1.75 -24 0.5
stab 4 -29 0.75
stab 5.75 -29 0.5
stab 8 -26 0.75
stab 9.75 -26 0.5
stab 12 -31 0.75
stab 13.75 -30 0.5
stab 16 -24 0.75
stab 17.75 -24 0.5
stab 20 -29 0.75
stab 21.75 -29 0.5
stab 24 -26 0.75
stab 25.75 -26 0.5
stab 28 -31 0.75
stab 29.75 -33 0.5

## danger_StabsB
@effect lowpass 1600
@effect reverb 0.7 0.7 0.35
stab 0 -24 0.5
stab 0.75 -24 0.5
stab 1.5 -21 0.5
stab 3 -24 0.5
stab 6 -26 0.5
stab 6.75 -26 0.5
stab 7.5 -29 0.5
stab 10 -24 0.5
stab 14 -28 0.5
stab 16 -24 0.5
stab 16.75 -24 0.5
stab 17.5 -21 0.5
stab 19 -24 0.5
stab 22 -26 0.5
stab 22.75 -26 0.5
stab 23.5 -29 0.5
stab 26 -24 0.5
stab 30 -33 0.5

## danger_Cry
@volume 0.9
@effect lowpass 1800
@effect reverb 0.8 0.75 0.4
motif leit_dark 6 cry transpose -12
motif leit_dark 22 cry transpose -24

## danger_Leit
@effect lowpass 2000
@effect reverb 0.8 0.75 0.4
motif leit_dark 8 stab transpose -12
motif leit_dark 24 stab transpose -24
)audio";

// Pairs each song text with its file name. The palette is left out, since it holds no songs: the
// texts import it as "palette.track", so whoever resolves that name has to take it from palette().
// The size is written by hand: a tenth entry without raising the 9 fails to compile, while raising
// it without adding an entry compiles and leaves an empty one at the end. A new song's text has to
// be declared above this table, because the table is a constant built from it.
constexpr std::array<SongFile, 9> kSongFiles = {{
    {"menu.track", kMenu},
    {"sunlit.track", kSunlit},
    {"twilight.track", kTwilight},
    {"midnight.track", kMidnight},
    {"abyss.track", kAbyss},
    {"hadal.track", kHadal},
    {"trench.track", kTrench},
    {"warning.track", kWarning},
    {"danger.track", kDanger},
}};

}  // namespace

// Returned apart from the song files because a song is incomplete without it: names such as pad or
// leit_dark are defined only here, and a song text read alone would leave them unresolved. The
// view refers to a literal and stays valid for the whole run.
std::string_view palette() { return kPalette; }

// A view over the constant table, in its order, with nothing copied or allocated. The table has
// static storage, so the span can be kept for as long as the program runs, and since it is
// constant it can be read from the thread that builds songs as well as from the game's without a
// lock.
std::span<const SongFile> song_files() { return kSongFiles; }

}  // namespace murkmere::audio::music
