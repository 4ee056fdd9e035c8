#pragma once

#include "models/racks_model.h"
#include "utils/provider_container.h"

// The one rack arrangement of the run (`rackManager`). Deleting a rack or a
// receiver disposes the state holders of the channels bound in it.
extern const NotifierProvider<RackManager> rackManagerProvider;

inline RackManager& rackManager(ProviderContainer& ref) { return ref.notifier(rackManagerProvider); }
