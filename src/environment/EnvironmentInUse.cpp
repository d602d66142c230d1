/*
 * Keeps one process-wide environment in a function-local static. It is built from the Wine process
 * at the first query, and callers replace it by swapping the shared pointer.
 */
#include "environment/EnvironmentInUse.h"

#include "environment/WineEnvironment.h"

#include <utility>

namespace {

std::shared_ptr<const TSystemEnvironment>& CurrentEnvironment() {
  static std::shared_ptr<const TSystemEnvironment> environment;
  return environment;
}

}  // namespace

const TSystemEnvironment& SystemEnvironment() {
  std::shared_ptr<const TSystemEnvironment>& current = CurrentEnvironment();
  // After SetSystemEnvironment(nullptr), the next query builds a fresh one.
  if (!current) current = TWineEnvironment::FromProcess();
  return *current;
}

std::shared_ptr<const TSystemEnvironment> SetSystemEnvironment(
    std::shared_ptr<const TSystemEnvironment> environment) {
  return std::exchange(CurrentEnvironment(), std::move(environment));
}
