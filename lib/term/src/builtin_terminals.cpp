#include "builtin_terminals.h"

#include <initializer_list>

namespace term {
namespace {

// Each terminal is made of the parts below, read in order: a later line wins over an earlier one
// of the same name and "name@" cancels one (as terminfo's use= composes entries, turned around).
// Only the capabilities the program uses are written.

// What every ANSI (ECMA-48) terminal we know understands: addressing, relative moves, SGR, and
// the keys most of them send.
constexpr std::string_view kAnsi = R"(	am,
	bold=\E[1m,
	clear=\E[H\E[2J,
	cr=^M,
	cub=\E[%p1%dD,
	cub1=^H,
	cud=\E[%p1%dB,
	cud1=^J,
	cuf=\E[%p1%dC,
	cuf1=\E[C,
	cup=\E[%i%p1%d;%p2%dH,
	cuu=\E[%p1%dA,
	cuu1=\E[A,
	el=\E[K,
	home=\E[H,
	kbs=^?,
	kcbt=\E[Z,
	kcub1=\E[D,
	kcud1=\E[B,
	kcuf1=\E[C,
	kcuu1=\E[A,
	kdch1=\E[3~,
	kf1=\EOP,
	kf10=\E[21~,
	kf11=\E[23~,
	kf12=\E[24~,
	kf2=\EOQ,
	kf3=\EOR,
	kf4=\EOS,
	kf5=\E[15~,
	kf6=\E[17~,
	kf7=\E[18~,
	kf8=\E[19~,
	kf9=\E[20~,
	kich1=\E[2~,
	knp=\E[6~,
	kpp=\E[5~,
	rev=\E[7m,
	sgr0=\E[m,
	smul=\E[4m,
)";

constexpr std::string_view kColors8 = R"(	colors#8,
	op=\E[39;49m,
	setab=\E[4%p1%dm,
	setaf=\E[3%p1%dm,
)";

constexpr std::string_view kColors256 = R"(	colors#256,
	op=\E[39;49m,
	setab=\E[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m,
	setaf=\E[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m,
)";

// The absolute row and column moves of xterm and its followers.
constexpr std::string_view kAddressing = R"(	hpa=\E[%i%p1%dG,
	vpa=\E[%i%p1%dd,
)";

// xterm's bracketed paste (mode 2004), under ncurses' extended names.
constexpr std::string_view kPaste = R"(	BD=\E[?2004l,
	BE=\E[?2004h,
)";

// xterm and the many emulators that follow it.
constexpr std::string_view kXterm = R"(	acsc=``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~,
	bce,
	civis=\E[?25l,
	cnorm=\E[?25h,
	dim=\E[2m,
	ech=\E[%p1%dX,
	kcub1=\EOD,
	kcud1=\EOB,
	kcuf1=\EOC,
	kcuu1=\EOA,
	kend=\EOF,
	khome=\EOH,
	kmous=\E[M,
	rmacs=\E(B,
	rmcup=\E[?1049l,
	rmkx=\E[?1l\E>,
	sgr0=\E(B\E[m,
	smacs=\E(0,
	smcup=\E[?1049h,
	smkx=\E[?1h\E=,
	xenl,
)";

// ECMA-48's REP, which xterm and some of its followers have: the character, then how many more.
constexpr std::string_view kRepeat = R"(	rep=%p1%c\E[%p2%{1}%-%db,
)";

// kitty follows xterm but erases with the default background whatever the current one.
constexpr std::string_view kNoBackColorErase = R"(	bce@,
)";

// screen and tmux over xterm: their own Home and End, their line drawing through SO and SI, no
// erasing of characters.
constexpr std::string_view kMultiplexer =
    R"(	acsc=++\,\,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~,
	ech@,
	enacs=\E(B\E)0,
	kend=\E[4~,
	khome=\E[1~,
	rmacs=^O,
	smacs=^N,
)";

// screen: no absolute row or column moves, no back colour erase, SI in sgr0.
constexpr std::string_view kScreen = R"(	bce@,
	hpa@,
	sgr0=\E[m^O,
	vpa@,
)";

constexpr std::string_view kRxvt = R"(	bce,
	civis=\E[?25l,
	cnorm=\E[?25h,
	kend=\E[8~,
	kf1=\E[11~,
	kf2=\E[12~,
	kf3=\E[13~,
	kf4=\E[14~,
	khome=\E[7~,
	kmous=\E[M,
	rmkx=\E>,
	sgr0=\E[m^O,
	smkx=\E=,
)";

constexpr std::string_view kRxvtOld =
    R"(	acsc=``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~,
	enacs=\E(B\E)0,
	rmacs=^O,
	rmcup=\E[2J\E[?47l\E8,
	smacs=^N,
	smcup=\E7\E[?47h,
)";

// rxvt-unicode's 88-colour palette starts with the 16 standard ones; only those are used.
constexpr std::string_view kRxvtUnicode =
    R"(	acsc=+C\,D-A.B0E``aaffgghFiGjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~,
	ech=\E[%p1%dX,
	rmacs=\E(B,
	rmcup=\E[r\E[?1049l,
	smacs=\E(0,
	smcup=\E[?1049h,
)";

constexpr std::string_view kRxvtUnicode16 = R"(	colors#16,
	op=\E[39;49m,
	setab=\E[48;5;%p1%dm,
	setaf=\E[38;5;%p1%dm,
)";

// The Linux console: Backtab is ESC TAB, the mouse (through gpm) reports in X10 form.
constexpr std::string_view kLinux =
    R"(	acsc=++\,\,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~,
	bce,
	civis=\E[?25l\E[?1c,
	clear=\E[H\E[J,
	cnorm=\E[?25h\E[?0c,
	dim=\E[2m,
	ech=\E[%p1%dX,
	kcbt=\E^I,
	kend=\E[4~,
	kf1=\E[[A,
	kf2=\E[[B,
	kf3=\E[[C,
	kf4=\E[[D,
	kf5=\E[[E,
	khome=\E[1~,
	kmous=\E[M,
	rmacs=^O,
	sgr0=\E[m^O,
	smacs=^N,
	xenl,
)";

// DEC's terminals: no colours; Backspace sends BS.
constexpr std::string_view kDec = R"(	clear=\E[H\E[J,
	kbs=^H,
	xenl,
)";

constexpr std::string_view kVt100 = R"(	acsc=``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~,
	enacs=\E(B\E)0,
	kcbt@,
	kcub1=\EOD,
	kcud1=\EOB,
	kcuf1=\EOC,
	kcuu1=\EOA,
	kdch1@,
	kf10@,
	kf11@,
	kf12@,
	kf5@,
	kf6@,
	kf7@,
	kf8@,
	kf9@,
	kich1@,
	knp@,
	kpp@,
	rmacs=^O,
	rmkx=\E[?1l\E>,
	smacs=^N,
	smkx=\E[?1h\E=,
)";

constexpr std::string_view kVt220 = R"(	acsc=``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~,
	civis=\E[?25l,
	cnorm=\E[?25h,
	ech=\E[%p1%dX,
	kend=\E[4~,
	khome=\E[1~,
	rmacs=\E(B,
	smacs=\E(0,
)";

struct Terminal {
  std::initializer_list<std::string_view> names;
  std::initializer_list<std::string_view> parts;
};

const Terminal kTerminals[] = {
    {{"xterm", "vte"}, {kAnsi, kColors8, kAddressing, kXterm, kPaste, kRepeat}},
    {{"konsole", "st", "gnome"}, {kAnsi, kColors8, kAddressing, kXterm, kPaste}},
    {{"xterm-256color", "vte-256color", "alacritty", "xterm-direct"},
     {kAnsi, kColors256, kAddressing, kXterm, kPaste, kRepeat}},
    {{"konsole-256color", "st-256color", "gnome-256color", "foot", "wezterm"},
     {kAnsi, kColors256, kAddressing, kXterm, kPaste}},
    {{"xterm-kitty", "kitty"},
     {kAnsi, kColors256, kAddressing, kXterm, kPaste, kNoBackColorErase, kRepeat}},
    {{"screen"}, {kAnsi, kColors8, kAddressing, kXterm, kPaste, kMultiplexer, kScreen}},
    {{"screen-256color"}, {kAnsi, kColors256, kAddressing, kXterm, kPaste, kMultiplexer, kScreen}},
    {{"tmux"}, {kAnsi, kColors8, kAddressing, kXterm, kPaste, kMultiplexer}},
    {{"tmux-256color"}, {kAnsi, kColors256, kAddressing, kXterm, kPaste, kMultiplexer}},
    {{"rxvt"}, {kAnsi, kColors8, kAddressing, kRxvt, kRxvtOld}},
    {{"rxvt-unicode"}, {kAnsi, kRxvtUnicode16, kAddressing, kRxvt, kRxvtUnicode, kPaste}},
    {{"rxvt-unicode-256color"}, {kAnsi, kColors256, kAddressing, kRxvt, kRxvtUnicode, kPaste}},
    {{"linux"}, {kAnsi, kColors8, kAddressing, kLinux}},
    {{"vt100"}, {kAnsi, kDec, kVt100}},
    {{"vt220"}, {kAnsi, kDec, kVt220}},
};

}  // namespace

std::string builtinTerminalText(std::string_view name) {
  for (const Terminal& t : kTerminals) {
    for (std::string_view n : t.names) {
      if (n != name) continue;
      std::string text = std::string(name) + ",\n";
      for (std::string_view part : t.parts) text += part;
      return text;
    }
  }
  return "";
}

}  // namespace term
