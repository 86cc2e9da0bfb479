#pragma once

// What every view source includes: the UI runtime under one short name, `reactive`, and the few runtime names that
// every view writes bare. Any other runtime name is written in full from the alias (`reactive::Task`,
// `reactive::Handler`); public view headers spell `platform::reactive::` out, so that they bring no names along.

#include <platform/reactive/event.hpp>
#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

namespace vela_engine::view {

namespace reactive = platform::reactive;

using reactive::component;
using reactive::Element;
using reactive::Event;
using reactive::EventType;
using reactive::Node;
using reactive::Scope;
using reactive::Signal;

} // namespace vela_engine::view
