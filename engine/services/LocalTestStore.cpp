#include "engine/services/LocalTestStore.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <boost/json.hpp>
#include <system_error>

#include "base/Base64.hpp"
#include "base/Clock.hpp"
#include "base/Files.hpp"
#include "base/Log.hpp"
#include "base/Random.hpp"

namespace store {
namespace {
std::string HmacSha256(std::string_view key, std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data(), &length))
        return {};
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string Hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string StringAt(const boost::json::object& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->value().is_string() ? std::string(it->value().as_string()) : std::string();
}
}  // namespace

LocalTestStore::LocalTestStore(LocalTestStoreSettings settings) : _settings(std::move(settings)) {
    if (!_settings.sheet) _settings.sheet = std::make_shared<ScriptedSheet>();
}

std::string LocalTestStore::SignPayload(const std::string& transactionId, const std::string& productId,
                                        const std::string& userId, int64_t purchaseTime,
                                        const std::string& storeKey) {
    boost::json::object o;
    o["TransactionId"] = transactionId;
    o["ProductId"] = productId;
    o["UserId"] = userId;
    o["PurchaseTime"] = purchaseTime;
    const std::string body = Base64::EncodeUrl(boost::json::serialize(o));
    return body + "." + Base64::EncodeUrl(HmacSha256(storeKey, body));
}

std::map<std::string, std::string> LocalTestStore::ReadCatalogue(const std::string& text,
                                                                 std::string* reason) {
    std::map<std::string, std::string> catalogue;
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(text, ec);
    const boost::json::object* root = ec ? nullptr : v.if_object();
    const boost::json::value* list = root ? root->if_contains("Products") : nullptr;
    if (!list || !list->is_array()) {
        if (reason) *reason = "expected an object with a \"Products\" list";
        return catalogue;
    }
    for (const boost::json::value& item : list->as_array()) {
        const boost::json::object* o = item.if_object();
        const std::string id = o ? StringAt(*o, "ProductId") : std::string();
        if (!id.empty()) catalogue[id] = StringAt(*o, "Price");
    }
    return catalogue;
}

void LocalTestStore::Initialize(Configuration configuration, Listener& listener) {
    _configuration = std::move(configuration);
    _listener = &listener;
    Later([this] {
        if (!_settings.available) {
            _listener->OnInitializeFailed(InitializationFailureReason::PurchasingUnavailable,
                                          "the local test store is switched off");
            return;
        }
        // Only what the game registered and the store offers.
        _products.clear();
        for (const auto& [id, type] : _configuration.products) {
            auto offered = _settings.catalogue.find(id);
            if (offered == _settings.catalogue.end() || WithId(id)) continue;
            _products.push_back(Product{id, offered->second, true, {}, {}, false});
        }
        if (_products.empty()) {
            _listener->OnInitializeFailed(InitializationFailureReason::NoProductsAvailable,
                                          "the local test store offers none of the products");
            return;
        }
        Load();
        _initialized = true;
        _listener->OnInitialized(*this, *this);
        // What was paid and never confirmed comes again, oldest first.
        const std::vector<Transaction> waiting = _pending;
        for (const Transaction& transaction : waiting) Deliver(transaction);
    });
}

void LocalTestStore::Poll() {
    _settings.sheet->Poll();
    // A step may queue the next (a purchase started from a callback): those run at the next poll.
    std::vector<std::function<void()>> steps;
    steps.swap(_steps);
    for (auto& step : steps) step();
}

const Product* LocalTestStore::WithId(std::string_view id) const {
    for (const Product& product : _products)
        if (product.id == id) return &product;
    return nullptr;
}

void LocalTestStore::InitiatePurchase(const Product& asked) {
    if (!_listener) return;
    const Product* product = WithId(asked.id);
    Product copy = product ? *product : asked;
    if (!_initialized) {
        Later([this, copy] {
            _listener->OnPurchaseFailed(copy, PurchaseFailureReason::PurchasingUnavailable);
        });
        return;
    }
    if (!product || !product->availableToPurchase) {
        Later([this, copy] { _listener->OnPurchaseFailed(copy, PurchaseFailureReason::ProductUnavailable); });
        return;
    }
    if (_purchasing) {
        Later([this, copy] {
            _listener->OnPurchaseFailed(copy, PurchaseFailureReason::ExistingPurchasePending);
        });
        return;
    }
    _purchasing = true;
    if (!_script.empty()) {
        const TestOutcome outcome = _script.front();
        _script.pop_front();
        Later([this, copy, outcome] { Finish(copy, outcome); });
        return;
    }
    _settings.sheet->Show(copy, [this, copy](SheetChoice choice) {
        Finish(copy, choice == SheetChoice::Buy ? TestOutcome::Pay : TestOutcome::Cancel);
    });
}

void LocalTestStore::Finish(const Product& product, TestOutcome outcome) {
    _purchasing = false;
    if (outcome == TestOutcome::Cancel)
        return _listener->OnPurchaseFailed(product, PurchaseFailureReason::UserCancelled);
    if (outcome == TestOutcome::Decline)
        return _listener->OnPurchaseFailed(product, PurchaseFailureReason::PaymentDeclined);
    const std::string account = _settings.account ? _settings.account() : std::string();
    const std::optional<std::string> random = Random::SecureBytes(12);
    if (account.empty() || !random) {
        Log::Warning("[IAP] the local test store cannot issue a receipt: {}",
                     account.empty() ? "nobody is signed in" : "no random bytes for the transaction");
        return _listener->OnPurchaseFailed(product, PurchaseFailureReason::Unknown);
    }
    Transaction transaction;
    transaction.transactionId = "test-" + Hex(*random);
    transaction.productId = product.id;
    boost::json::object receipt;
    receipt["Store"] = StoreName;
    receipt["TransactionID"] = transaction.transactionId;
    receipt["Payload"] = SignPayload(transaction.transactionId, product.id, account,
                                     SystemClock::UtcSeconds(), _settings.storeKey);
    transaction.receipt = boost::json::serialize(receipt);
    transaction.deferred = outcome == TestOutcome::Defer;
    // Paid means written down: a purchase the disk did not take is not taken from the player.
    _pending.push_back(transaction);
    if (!Save()) {
        _pending.pop_back();
        return _listener->OnPurchaseFailed(product, PurchaseFailureReason::Unknown);
    }
    if (transaction.deferred && _configuration.onDeferred) _configuration.onDeferred(Purchased(transaction));
    Deliver(transaction);
}

Product LocalTestStore::Purchased(const Transaction& transaction) const {
    Product product;
    if (const Product* offered = WithId(transaction.productId)) product = *offered;
    product.id = transaction.productId;
    product.transactionId = transaction.transactionId;
    product.receipt = transaction.receipt;
    product.hasReceipt = !transaction.receipt.empty();
    return product;
}

void LocalTestStore::Deliver(const Transaction& transaction) {
    // A product the store no longer offers waits until it does.
    if (!WithId(transaction.productId)) return;
    if (_listener->ProcessPurchase(Purchased(transaction)) == ProcessingResult::Complete &&
        !transaction.deferred)
        ConfirmPendingPurchase(Purchased(transaction));
}

void LocalTestStore::ConfirmPendingPurchase(const Product& product) {
    auto it = std::find_if(_pending.begin(), _pending.end(),
                           [&](const Transaction& t) { return t.transactionId == product.transactionId; });
    if (it == _pending.end()) return;
    const Transaction removed = *it;
    _pending.erase(it);
    // Kept when the disk refuses: delivered again rather than lost.
    if (!Save()) _pending.insert(_pending.begin(), removed);
}

bool LocalTestStore::IsPurchasedProductDeferred(const Product& product) const {
    for (const Transaction& t : _pending)
        if (t.transactionId == product.transactionId) return t.deferred;
    return false;
}

bool LocalTestStore::CompleteDeferred() {
    for (Transaction& t : _pending) {
        if (!t.deferred) continue;
        t.deferred = false;
        if (!Save()) {
            t.deferred = true;
            return false;
        }
        const Transaction paid = t;
        Later([this, paid] { Deliver(paid); });
        return true;
    }
    return false;
}

void LocalTestStore::Load() {
    _pending.clear();
    std::error_code exists;
    if (_settings.file.empty() || !std::filesystem::exists(_settings.file, exists)) return;
    std::string reason;
    std::optional<std::string> text = ReadFile(_settings.file, &reason);
    boost::system::error_code ec;
    boost::json::value v = text ? boost::json::parse(*text, ec) : boost::json::value();
    const boost::json::object* root = text && !ec ? v.if_object() : nullptr;
    const boost::json::value* list = root ? root->if_contains("Transactions") : nullptr;
    if (!list || !list->is_array()) {
        // Kept aside, not overwritten: it may hold paid purchases someone can still recover.
        std::filesystem::path aside = _settings.file;
        aside += ".corrupt";
        std::error_code moved;
        std::filesystem::rename(_settings.file, aside, moved);
        Log::Warning("[IAP] the local test store's purchases in {} cannot be read{}; moved to {}",
                     _settings.file.string(), reason.empty() ? "" : " (" + reason + ")", aside.string());
        return;
    }
    for (const boost::json::value& item : list->as_array()) {
        const boost::json::object* o = item.if_object();
        if (!o) continue;
        Transaction t{StringAt(*o, "TransactionId"), StringAt(*o, "ProductId"), StringAt(*o, "Receipt"),
                      false};
        if (auto d = o->if_contains("Deferred"); d && d->is_bool()) t.deferred = d->as_bool();
        if (!t.transactionId.empty() && !t.productId.empty()) _pending.push_back(std::move(t));
    }
}

bool LocalTestStore::Save() {
    if (_settings.file.empty()) return true;
    boost::json::array list;
    for (const Transaction& t : _pending)
        list.push_back(boost::json::object{{"TransactionId", t.transactionId},
                                           {"ProductId", t.productId},
                                           {"Receipt", t.receipt},
                                           {"Deferred", t.deferred}});
    AtomicWriteOptions options;
    options.ownerOnly = true;
    options.createFolders = true;
    std::string reason;
    if (WriteFileAtomic(_settings.file, boost::json::serialize(boost::json::object{{"Transactions", list}}),
                        options, &reason))
        return true;
    Log::Warning("[IAP] the local test store cannot keep its purchases: {}", reason);
    return false;
}

}  // namespace store
