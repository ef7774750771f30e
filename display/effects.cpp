#include "display/effects.h"

#include "core/VeltType.h"
#include "display/effectsSmoke.h"
#include "display/effectsSquids.h"

namespace {

// Process types without a particle kind: asking their factory for a
// process makes nothing (the one caller, a missile's trail, ignores the
// answer).
Squid* noEffectFactory(int, int) { return nullptr; }

}  // namespace

void registerEffectFactories()
{
    registerTypeFactory(evilRaySystemProcessType, &noEffectFactory);
    registerTypeFactory(ropeSystemProcessType, &noEffectFactory);
    registerTypeFactory(fountainSystemProcessType, &noEffectFactory);
    registerEffectSquidFactories();
    registerTrailFactories();
}
