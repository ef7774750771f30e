// The help file of the Quick Help window (d/help.htm): the general topics,
// then one topic per piece type, named after the type with "Type" behind
// it, which ends in the "info" tag where the window puts the piece's
// information. A topic runs from its anchor to a closing tag at the start of
// a line.
#include <string>
#include <vector>

#include "data/gen/gen.h"

namespace {

const char* const GENERAL_TOPICS = R"(<html>
<a name="F1Help"><h3>Quick Help</h3>Press ~iEsc~. for the menu bar: the ~iGame~. menu leaves the fort or battle, saves and quits.
Right-click a piece for its menu, and choose ~iHelp~. there to read about it.<p>
Topics: <a href="introHelp">Your fort</a>, <a href="pyrosphereHelp">Battles</a>, <a href="challengeHelp">The meta map</a>, <a href="keysHelp">Keys</a>.
</a>
<a name="introHelp"><h3>Your fort</h3>Your fort floats above the clouds. Build pieces from the production window on the left and place them on your islands.
Every piece needs Vorm Power, which your geysers bring in.<p>
See also <a href="keysHelp">Keys</a>.
</a>
<a name="pyrosphereHelp"><h3>Battles</h3>In a battle every player defends a priest. Capture the priests of the other players and sacrifice them at your altar.
Allies do not attack each other's pieces; ask for an alliance from a player's menu.
</a>
<a name="challengeHelp"><h3>The meta map</h3>Sail your island to a challenge area, then choose a battle room to join.
</a>
<a name="keysHelp"><h3>Keys</h3>~iEsc~. menu bar; ~iF1~. this help; ~iF2~. hide buildings; ~iF4~. home temple; ~iF5~. your priest;
~iF6~. knowledge; ~iF7~. island ownership; ~iF8~. mission objectives; ~iF9~. player list.
</a>
<a name="researchHelp"><h3>Research</h3>A workshop learns the pieces of its element one after the other. What it has learned can be built from then on.
</a>
<a name="themeHelp"><h3>Knowledge</h3>Each element has its own pieces. Learn one piece of an element before you build its workshop.
</a>
)";

}  // namespace

std::string helpFileText(const std::vector<TypeDef>& types)
{
    std::string out = GENERAL_TOPICS;
    for (const TypeDef& t : types) {
        std::string description = t.name;
        for (const auto& a : t.attrs)
            if (a.first == "description") {
                description = a.second;
                if (description.size() >= 2 && description.front() == '"' && description.back() == '"')
                    description = description.substr(1, description.size() - 2);
            }
        out += "<a name=\"" + t.name + "Type\"><h3>" + description + "</h3>The " + description +
               " piece. Its figures stand beside its picture.<info>\n</a>\n";
    }
    out += "</html>\n";
    return out;
}
