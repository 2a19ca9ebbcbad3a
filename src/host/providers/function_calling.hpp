#pragma once
// Function calling, independent of any one model service: the functions a model is offered
// during a generation, the calls it makes, and what a generation with tools returns.
//
// The host supplies a FunctionRunner that carries out one call and returns the response object
// the model sees (a failure or a refusal is a response too, never an exception); the provider
// runs the conversation: it offers the functions, runs each call through the runner, sends the
// responses back, and ends with the model's text answer.

#include <functional>
#include <string>
#include <vector>

#include "models/json_values.hpp"

namespace orvane {

struct FunctionDeclaration {
  std::string name;
  std::string description;
  Json parameters;  // a JSON Schema of the arguments object
};

struct FunctionCall {
  std::string id;  // empty when the service gave none
  std::string name;
  Json arguments = Json::object();
};

// Carries out one call; returns a JSON object. Runs on the caller's thread and must not throw
// for anything the model asked for (a function not offered included).
using FunctionRunner = std::function<Json(const FunctionCall&)>;

struct ToolSession {
  std::vector<FunctionDeclaration> functions;
  FunctionRunner run;
  // Calls run at most; calls past it are answered with a refusal and the model is then asked
  // for its answer without tools.
  int max_calls = 8;
};

struct FunctionCallRecord {
  FunctionCall call;
  Json response;    // what the model was sent back
  bool ran = true;  // false for a call refused because the limit was reached
};

struct ToolAnswer {
  std::string text;
  std::vector<FunctionCallRecord> calls;  // in the order the model made them
  int model_requests = 0;                 // requests sent to the model for this answer
};

}  // namespace orvane
