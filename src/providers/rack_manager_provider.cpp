/*
 * Registers the run's rack arrangement with a callback that disposes an address's channel holder.
 */
#include "providers/rack_manager_provider.h"

#include "providers/vorel_providers.h"

const NotifierProvider<RackManager> rackManagerProvider{
    "rackManager", [](ProviderContainer& ref) {
        return std::make_unique<RackManager>(
            [&ref](int address) { VorelProviders::disposeChannelProvider(ref, address); });
    }};
