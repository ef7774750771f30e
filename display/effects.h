// The effect spawners that the world and the screens call, and the
// factories of the effect process types: one header for all of them.
#pragma once
#include "display/Particle.h"
#include "display/effectsBuild.h"
#include "display/effectsLightning.h"
#include "display/effectsShrapnel.h"
#include "display/effectsSmoke.h"
#include "display/effectsSquids.h"

// Registers the factories of the effect process types and of the effect
// squid classes (part of initParticleSystems).
void registerEffectFactories();
