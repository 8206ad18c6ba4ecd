#pragma once
// Authored fields: components describe their fields once with Boost.Describe and get them from
// their template. Include this only in a library's registration file (its Register...Components).
#include <boost/describe.hpp>
#include <boost/json/value.hpp>
#include <boost/mp11/algorithm.hpp>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/GameObject.hpp"
#include "engine/core/Ref.hpp"
#include "engine/core/Template.hpp"
#include "engine/math/Math.hpp"

// Where in which file a value is being read, and the tree its references point into.
class BindContext {
public:
    std::string file;
    std::string path;
    GameObject* root = nullptr;
    const std::vector<GameObject*>* sceneRoots = nullptr;

    [[noreturn]] void Fail(std::string_view why) const;
    // "" is none; "/A/B" is absolute (this scene's roots first, then every loaded scene);
    // anything else is relative to the template's root ("." is the root itself).
    GameObject* Resolve(std::string_view reference) const;

    struct Scope {
        BindContext& context;
        size_t length;
        Scope(BindContext& c, std::string_view key) : context(c), length(c.path.size()) {
            c.path += '/';
            c.path += key;
        }
        ~Scope() { context.path.resize(length); }
    };
};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

void BindValue(bool& out, const boost::json::value& v, BindContext& c);
void BindValue(std::string& out, const boost::json::value& v, BindContext& c);
void BindValue(float& out, const boost::json::value& v, BindContext& c);
void BindValue(double& out, const boost::json::value& v, BindContext& c);
void BindValue(Vec2& out, const boost::json::value& v, BindContext& c);
void BindValue(Vec3& out, const boost::json::value& v, BindContext& c);
void BindValue(Vec4& out, const boost::json::value& v, BindContext& c);
void BindValue(Quat& out, const boost::json::value& v, BindContext& c);
void BindValue(Color& out, const boost::json::value& v, BindContext& c);
void BindValue(TemplateAsset& out, const boost::json::value& v, BindContext& c);
int64_t BindInteger(const boost::json::value& v, BindContext& c, int64_t min, int64_t max);
std::string_view BindString(const boost::json::value& v, BindContext& c);
const boost::json::object& BindObject(const boost::json::value& v, BindContext& c);
const boost::json::array& BindArray(const boost::json::value& v, BindContext& c);
GameObject* BindObjectReference(const boost::json::value& v, BindContext& c);

template <class T>
void BindValue(T& out, const boost::json::value& v, BindContext& c);

template <class T>
void BindFields(T& out, const boost::json::object& fields, BindContext& c,
                std::initializer_list<std::string_view> skip = {}) {
    using Members = boost::describe::describe_members<T, boost::describe::mod_any_access |
                                                             boost::describe::mod_inherited>;
    for (const auto& kv : fields) {
        std::string_view key(kv.key().data(), kv.key().size());
        bool skipped = false;
        for (auto s : skip) skipped |= s == key;
        if (skipped) continue;
        bool found = false;
        boost::mp11::mp_for_each<Members>([&](auto member) {
            // Private fields are authored without their leading underscore.
            std::string_view name = member.name;
            if (!name.empty() && name.front() == '_') name.remove_prefix(1);
            if (!found && key == name) {
                found = true;
                BindContext::Scope scope(c, key);
                BindValue(out.*member.pointer, kv.value(), c);
            }
        });
        if (!found) {
            BindContext::Scope scope(c, key);
            c.Fail("unknown field");
        }
    }
}

template <class T>
void BindValue(T& out, const boost::json::value& v, BindContext& c) {
    if constexpr (std::is_enum_v<T>) {
        if constexpr (boost::describe::has_describe_enumerators<T>::value) {
            if (v.is_array()) {
                // Flags: the names of the bits that are set.
                using U = std::underlying_type_t<T>;
                U bits = 0;
                const auto& names = BindArray(v, c);
                for (size_t i = 0; i < names.size(); ++i) {
                    BindContext::Scope scope(c, std::to_string(i));
                    T flag{};
                    BindValue(flag, names[i], c);
                    bits = static_cast<U>(bits | static_cast<U>(flag));
                }
                out = static_cast<T>(bits);
                return;
            }
            if (v.is_string()) {
                std::string_view name = BindString(v, c);
                bool found = false;
                boost::mp11::mp_for_each<boost::describe::describe_enumerators<T>>([&](auto e) {
                    if (!found && name == e.name) {
                        out = e.value;
                        found = true;
                    }
                });
                if (!found) c.Fail("unknown name \"" + std::string(name) + "\"");
                return;
            }
        }
        using U = std::underlying_type_t<T>;
        out = static_cast<T>(BindInteger(v, c, std::numeric_limits<U>::min(), std::numeric_limits<U>::max()));
    } else if constexpr (std::is_integral_v<T>) {
        out = static_cast<T>(BindInteger(v, c, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    } else if constexpr (IsVector<T>::value) {
        const auto& array = BindArray(v, c);
        out.clear();
        out.resize(array.size());
        for (size_t i = 0; i < array.size(); ++i) {
            BindContext::Scope scope(c, std::to_string(i));
            BindValue(out[i], array[i], c);
        }
    } else if constexpr (IsStringMap<T>::value) {
        out.clear();
        for (const auto& kv : BindObject(v, c)) {
            BindContext::Scope scope(c, std::string_view(kv.key().data(), kv.key().size()));
            BindValue(out[std::string(kv.key())], kv.value(), c);
        }
    } else if constexpr (IsRef<T>::value) {
        using Target = std::remove_pointer_t<decltype(out.Get())>;
        GameObject* o = BindObjectReference(v, c);
        if constexpr (std::is_same_v<Target, GameObject>) {
            out = o;
        } else {
            if (!o) {
                out = nullptr;
                return;
            }
            Target* component = o->template GetComponent<Target>();
            if (!component) c.Fail("the object it names has no such component");
            out = component;
        }
    } else if constexpr (boost::describe::has_describe_members<T>::value) {
        BindFields(out, BindObject(v, c), c);
    } else {
        static_assert(sizeof(T) == 0, "this field type cannot be authored");
    }
}

// Component types by name, for templates.
struct ComponentType {
    std::string name;
    std::function<Component*(GameObject&)> add;
    std::function<void(Component&, const boost::json::object&, BindContext&)> bind;
};

// The component types templates may name. Nothing registers itself: every library with
// components has one Register...Components(ComponentRegistry&) function, and each program calls
// those of the libraries it uses once at start, before its first template is read.
class ComponentRegistry {
public:
    // The registry templates are built from.
    static ComponentRegistry& Global();

    // Makes T available to templates under the given name (its class name, by convention).
    template <class T>
    void Add(std::string name) {
        ComponentType type{std::move(name), [](GameObject& o) -> Component* { return o.AddComponent<T>(); },
                           [](Component& c, const boost::json::object& fields, BindContext& context) {
                               if constexpr (boost::describe::has_describe_members<T>::value) {
                                   BindFields(static_cast<T&>(c), fields, context, {"type", "enabled"});
                               } else {
                                   for (const auto& kv : fields) {
                                       if (kv.key() == "type" || kv.key() == "enabled") continue;
                                       BindContext::Scope scope(
                                           context, std::string_view(kv.key().data(), kv.key().size()));
                                       context.Fail("unknown field");
                                   }
                               }
                           }};
        Insert(std::move(type));
    }
    // Null for a name no library registered; templates turn that into an AssetError naming the
    // type, the file and the key.
    const ComponentType* Find(std::string_view name) const;

private:
    void Insert(ComponentType type);
    std::map<std::string, ComponentType, std::less<>> _types;
};
