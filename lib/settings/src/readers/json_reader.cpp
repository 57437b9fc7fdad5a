// JSON settings files. nlohmann's own value type cannot be copied or destroyed when deeply nested
// (it recurses), so its SAX interface feeds our tree directly and stops at the depth limit.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "settings/value.h"
#include "text.h"

namespace settings {
namespace {

class TreeBuilder {
 public:
  using Json = nlohmann::json;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return put(Value::text({}), true); }
  bool boolean(bool v) { return put(Value::text(v ? "true" : "false"), false); }
  bool number_integer(number_integer_t v) { return put(Value::text(std::to_string(v)), false); }
  bool number_unsigned(number_unsigned_t v) { return put(Value::text(std::to_string(v)), false); }
  // The number as the file spells it: "1.50" stays "1.50".
  bool number_float(number_float_t, const string_t& text) { return put(Value::text(text), false); }
  bool string(string_t& v) { return put(Value::text(std::move(v)), false); }
  bool binary(binary_t&) { return fail("binary values are not JSON text"); }
  bool key(string_t& k) {
    key_ = lowerAscii(std::move(k));
    return true;
  }
  bool start_object(std::size_t) { return open(Value::makeTable()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::makeList()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // what() reads "[json.exception.parse_error.101] parse error at line 1, ..."; the bracketed
    // name means nothing to a user.
    std::string message = e.what();
    if (const size_t end = message.find("] ");
        !message.empty() && message[0] == '[' && end != std::string::npos) {
      message.erase(0, end + 2);
    }
    return fail(message);
  }

  Value& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  bool count() {
    if (!budget_.spend()) return fail(Budget::exhausted().message);
    return true;
  }

  // Places a finished scalar. A null member removes the key, so that it falls back to the
  // default as if the file had not named it; a null list item is an empty text.
  bool put(Value value, bool isNull) {
    if (!count()) return false;
    if (stack_.empty()) return fail("the top level must be an object");
    Value& parent = *stack_.back();
    if (parent.kind == Value::Kind::List) {
      parent.list.push_back(std::move(value));
    } else if (isNull) {
      parent.table.erase(key_);
    } else {
      parent.table.insert_or_assign(key_, std::move(value));  // the last duplicate wins
    }
    return true;
  }

  // Pointers on the stack stay valid: a map never moves its values, and a list only grows after
  // the child at its end has been closed.
  // The top-level object is no value of its own, as in every other reader.
  bool open(Value container) {
    if (!stack_.empty() && !count()) return false;
    if (stack_.size() >= static_cast<size_t>(kMaxDepth)) {
      return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    if (stack_.empty()) {
      if (container.kind != Value::Kind::Table) return fail("the top level must be an object");
      root_ = std::move(container);
      stack_.push_back(&root_);
      return true;
    }
    Value& parent = *stack_.back();
    if (parent.kind == Value::Kind::List) {
      parent.list.push_back(std::move(container));
      stack_.push_back(&parent.list.back());
    } else {
      auto [it, inserted] = parent.table.insert_or_assign(key_, std::move(container));
      stack_.push_back(&it->second);
    }
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  Value root_;
  std::vector<Value*> stack_;
  std::string key_;
  std::string error_;
  Budget budget_;
};

}  // namespace

base::Result<Value> readJson(std::string_view text) {
  TreeBuilder builder;
  const bool ok = nlohmann::json::sax_parse(text, &builder);
  if (!ok) {
    return base::Error{builder.error().empty() ? "invalid JSON" : builder.error()};
  }
  return std::move(builder.root());
}

}  // namespace settings
