// The effect spawners that the world and the screens call, and the
// factories of the effect process types.
#pragma once

// Registers the factories of the effect process types and of the effect
// squid classes (part of initParticleSystems).
void registerEffectFactories();
