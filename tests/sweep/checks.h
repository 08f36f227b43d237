#pragma once
// What every run of the sweep must leave, of the save and its backup and of
// the placement store, and how their drivers run in a set-up's folder.

#include <memory>

#include "setups.h"
#include "sweep.h"

std::unique_ptr<TSubject> SaveSubject(const TSaveSetUp &setUp);
std::unique_ptr<TSubject> StoreSubject(const TStoreSetUp &setUp);
