// The customer register: listing with per-customer order totals, reading, saving, deleting (only
// while no order refers to the customer) and copying a scanned ID card into the attachments
// folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "app/app.h"
#include "app/paid_sums.h"
#include "core/money.h"
#include "core/text.h"

namespace hv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCustomerColumns =
    "c.id, c.name, c.contact, c.phone, c.address, c.category, c.credit_limit, c.id_card_path, c.remark, "
    "c.created_at, c.updated_at";

void readCustomer(const Stmt& s, Customer& c) {
    c.id = s.i64(0);
    c.name = s.text(1);
    c.contact = s.text(2);
    c.phone = s.text(3);
    c.address = s.text(4);
    c.category = s.text(5);
    c.creditLimit = s.dbl(6);
    c.idCardPath = s.text(7);
    c.remark = s.text(8);
    c.createdAt = s.text(9);
    c.updatedAt = s.text(10);
}

// A customer's order count, quote sum and paid sum, searched in the orders and payments for that
// customer alone.
constexpr const char* kCustomerFigures =
    ", (SELECT COUNT(1) FROM orders o WHERE o.customer_id = c.id),"
    " (SELECT COALESCE(SUM(o.quote_amount),0) FROM orders o WHERE o.customer_id = c.id),"
    " (SELECT COALESCE(SUM(p.amount),0) FROM payments p JOIN orders o ON p.order_id = o.id"
    " WHERE o.customer_id = c.id)";

// Listing fewer customers than this, searching each one's orders and payments (about a tenth of
// a millisecond per customer) costs less than reading all of them once (about 90 ms for a hundred
// thousand orders).
constexpr int64_t kSearchEachBelow = 500;

// One customer's order count and unrounded sums of quotes and payments.
struct CustomerTotals {
    int64_t customerId = 0;
    int64_t orderCount = 0;
    double quote = 0;
    double paid = 0;
};

// The totals of every customer id that orders refer to, ascending, from one pass over the orders
// index and one over the payments index instead of three index searches per customer. They must
// come out bit for bit as kCustomerFigures gives them, and each SUM there adds into one double in
// the order SQLite visits the rows: the quotes by searching orders(customer_id, quote_amount), so
// smallest quote first; the payments by walking the customer's orders through orders(customer_id),
// so in id order, and each order's payments through payments(order_id, amount), so smallest amount
// first, all into one running total.
Result<std::vector<CustomerTotals>> customerTotals(Conn& c) {
    // Only a key equal to a whole number can equal a customer id: the bound leaves out text (it
    // sorts after every number), the CAST fractions.
    Stmt s = c.query(
        "SELECT customer_id, quote_amount, id FROM orders WHERE customer_id <= 9223372036854775807 "
        "AND customer_id = CAST(customer_id AS INTEGER) ORDER BY customer_id, quote_amount");
    std::vector<CustomerTotals> out;
    std::vector<std::pair<int64_t, size_t>> orders;  // order id, its customer's place in `out`
    while (s.step()) {
        const int64_t customerId = s.i64(0);
        if (out.empty() || out.back().customerId != customerId) out.push_back({customerId});
        out.back().orderCount += 1;
        out.back().quote += s.dbl(1);
        orders.emplace_back(s.i64(2), out.size() - 1);
    }
    if (!s.ok()) return Err(s.error());

    auto payments = OrderPayments::read(c);
    if (!payments) return Err(payments.error());
    // Going through all orders in id order hands each customer its orders in id order; both lists
    // run in id order, so one walk over the payments serves them all.
    std::sort(orders.begin(), orders.end());
    const auto& paidIds = payments->orderIds();
    size_t next = 0;
    for (const auto& [orderId, customer] : orders) {
        while (next < paidIds.size() && paidIds[next] < orderId) ++next;
        if (next == paidIds.size()) break;
        if (paidIds[next] != orderId) continue;
        for (double amount : payments->amounts(next)) out[customer].paid += amount;
    }
    return out;
}

// A customer without orders has zero totals.
CustomerTotals totalsOf(const std::vector<CustomerTotals>& totals, int64_t customerId) {
    auto it = std::lower_bound(totals.begin(), totals.end(), customerId,
                               [](const CustomerTotals& t, int64_t id) { return t.customerId < id; });
    return it != totals.end() && it->customerId == customerId ? *it : CustomerTotals{customerId};
}

bool filtersCategory(const std::string& category) { return !category.empty() && category != "全部"; }

std::string osError(int err) { return std::strerror(err); }

// Closes a descriptor on every way out.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Closes now and reports whether the last buffered write reached the file.
    bool closeNow() {
        int f = fd;
        fd = -1;
        return f < 0 || ::close(f) == 0;
    }
};

// The extension the copy keeps: from the last "." of the file's own name (after the last "/" or
// "\"), letters kept as they are. Only a dot followed by a few ASCII letters and digits is kept,
// so nothing taken from outside can add a separator, a control character or a trailing dot to a
// name inside the attachments folder.
std::string attachmentExtension(const std::string& source) {
    auto slash = source.find_last_of("/\\");
    std::string base = slash == std::string::npos ? source : source.substr(slash + 1);
    auto dot = base.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = base.substr(dot);
    constexpr size_t kMaxExtension = 16;
    if (ext.size() < 2 || ext.size() > kMaxExtension) return "";
    for (size_t i = 1; i < ext.size(); ++i) {
        char ch = ext[i];
        bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!plain) return "";
    }
    return ext;
}

// "idcard_" + local time without ":" + "_" + process id + extension; a name already taken in the
// folder gets "_2", "_3", … before the extension, so an earlier copy is never replaced.
std::string attachmentStem() {
    std::string stamp = Now();
    std::erase(stamp, ':');
    return fmt::format("idcard_{}_{}", stamp, static_cast<long>(::getpid()));
}

// Copies every byte from `in` to `out`; the error text when a read or write fails.
std::optional<std::string> copyAll(int in, int out) {
    std::array<char, 64 * 1024> buf{};
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return "读取附件失败：" + osError(errno);
        }
        if (n == 0) return std::nullopt;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return "写入附件失败：" + osError(errno);
            }
            done += w;
        }
    }
}

// Copies `source` into `dir` under a new name and answers the copy's full path. The bytes go to
// a hidden temporary file first; only a complete copy is renamed onto a name that was reserved
// with O_EXCL, so a failed copy leaves nothing behind and an existing copy is never overwritten.
Result<std::string> copyAttachment(const std::string& source, const std::string& dir) {
    // O_NONBLOCK keeps a FIFO chosen in the dialog from hanging the call before the type check.
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.fd < 0) return Err("无法打开所选文件：" + osError(errno));
    struct stat st{};
    if (::fstat(in.fd, &st) != 0) return Err("无法打开所选文件：" + osError(errno));
    if (!S_ISREG(st.st_mode)) return Err("所选路径不是文件");
    (void)::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);

    // Named when the pick is taken, not when a long copy ends.
    const std::string stem = attachmentStem();
    const std::string ext = attachmentExtension(source);
    const fs::path folder(dir);
    std::random_device rd;
    const fs::path temp = folder / fmt::format(".idcard-{}-{:08x}.part", static_cast<long>(::getpid()), rd());
    Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.fd < 0) return Err("无法创建附件副本：" + osError(errno));
    auto dropTemp = [&] { ::unlink(temp.c_str()); };

    if (auto failed = copyAll(in.fd, out.fd)) {
        out.closeNow();
        dropTemp();
        return Err(*failed);
    }
    if (::fsync(out.fd) != 0 || !out.closeNow()) {
        int err = errno;
        out.closeNow();
        dropTemp();
        return Err("写入附件失败：" + osError(err));
    }

    constexpr int kMaxCandidates = 1000;
    for (int n = 1; n <= kMaxCandidates; ++n) {
        fs::path target = folder / (n == 1 ? stem + ext : fmt::format("{}_{}{}", stem, n, ext));
        int reserved = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (reserved < 0) {
            if (errno == EEXIST) continue;
            int err = errno;
            dropTemp();
            return Err("无法创建附件副本：" + osError(err));
        }
        ::close(reserved);
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            int err = errno;
            ::unlink(target.c_str());
            dropTemp();
            return Err("无法创建附件副本：" + osError(err));
        }
        return target.string();
    }
    dropTemp();
    return Err("附件名称已被占用，请稍后再试");
}

}  // namespace

Result<std::vector<CustomerRow>> App::listCustomers(const std::string& keyword, const std::string& category) {
    auto d = db();
    if (!d) return Err("数据库未打开");
    const std::string kw = Trim(keyword);

    std::string filters = " FROM customers c WHERE 1=1";
    if (!kw.empty()) filters += " AND (c.name LIKE ? OR c.contact LIKE ? OR c.phone LIKE ?)";
    if (filtersCategory(category)) filters += " AND c.category = ?";
    auto bindFilters = [&](Stmt& s) {
        int i = 1;
        if (!kw.empty()) {
            const std::string like = "%" + kw + "%";
            for (int k = 0; k < 3; ++k) s.bindOne(i++, like);
        }
        if (filtersCategory(category)) s.bindOne(i++, category);
    };

    // One lock for every read, so the figures and the register come from the same rows.
    auto c = d->lock();
    Stmt counted = c.query("SELECT COUNT(1)" + filters);
    bindFilters(counted);
    const int64_t listed = counted.step() ? counted.i64(0) : 0;
    if (!counted.ok()) return Err(counted.error());
    const bool searchEach = listed < kSearchEachBelow;

    std::vector<CustomerTotals> totals;
    if (!searchEach) totals = HV_TRY(customerTotals(c));
    Stmt s = c.query(fmt::format("SELECT {}{}{} ORDER BY c.id DESC", kCustomerColumns,
                                 searchEach ? kCustomerFigures : "", filters));
    bindFilters(s);
    std::vector<CustomerRow> rows;
    while (s.step()) {
        CustomerRow r;
        readCustomer(s, r);
        const CustomerTotals t = searchEach ? CustomerTotals{r.id, s.i64(11), s.dbl(12), s.dbl(13)}
                                            : totalsOf(totals, r.id);
        r.orderCount = t.orderCount;
        r.totalQuote = RoundMoney(t.quote);
        r.totalPaid = RoundMoney(t.paid);
        // From the unrounded sums: rounding each total first could be a cent off.
        r.totalDue = RoundMoney(t.quote - t.paid);
        rows.push_back(std::move(r));
    }
    if (!s.ok()) return Err(s.error());
    return rows;
}

Result<std::vector<CustomerRow>> App::ListCustomers(std::string keyword, std::string category) {
    if (auto denied = requireLogin()) return Err(*denied);
    return listCustomers(keyword, category);
}

Result<Customer> App::GetCustomer(int64_t id) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto d = db();
    if (!d) return Err("数据库未打开");
    auto c = d->lock();
    Stmt s = c.query(fmt::format("SELECT {} FROM customers c WHERE c.id = ?", kCustomerColumns), id);
    if (!s.step()) {
        if (!s.ok()) return Err(s.error());
        return Err("客户不存在");
    }
    Customer out;
    readCustomer(s, out);
    return out;
}

SimpleResult App::SaveCustomer(Customer in) {
    if (auto denied = requireLogin()) return {false, *denied, 0, ""};
    const std::string name = Trim(in.name);
    if (name.empty()) return {false, "客户名称不能为空", 0, ""};
    const std::string category = in.category.empty() ? std::string("零售") : in.category;
    auto d = db();
    if (!d) return {false, "保存失败：数据库未打开", 0, ""};
    const std::string now = Now();

    if (in.id != 0) {
        {
            auto c = d->lock();
            auto r = c.exec(
                "UPDATE customers SET name=?, contact=?, phone=?, address=?, category=?, credit_limit=?, "
                "id_card_path=?, remark=?, updated_at=? WHERE id=?",
                name, in.contact, in.phone, in.address, category, in.creditLimit, in.idCardPath, in.remark, now, in.id);
            if (!r) return {false, "保存失败：" + r.error(), 0, ""};
            // Nothing was saved for an id that matches no customer: never answer that it was.
            if (*r == 0) return {false, "客户不存在", 0, ""};
        }
        audit("修改", "修改客户：" + name);
        return {true, "客户已更新", in.id, ""};
    }

    Result<int64_t> id;
    {
        auto c = d->lock();
        id = c.insert(
            "INSERT INTO customers(name, contact, phone, address, category, credit_limit, id_card_path, remark, "
            "created_at, updated_at) VALUES(?,?,?,?,?,?,?,?,?,?)",
            name, in.contact, in.phone, in.address, category, in.creditLimit, in.idCardPath, in.remark, now, now);
    }
    if (!id) return {false, "保存失败：" + id.error(), 0, ""};
    audit("新增", "新增客户：" + name);
    return {true, "客户已保存", *id, ""};
}

SimpleResult App::DeleteCustomer(int64_t id) {
    if (auto denied = requireLogin()) return {false, *denied, 0, ""};
    auto d = db();
    if (!d) return {false, "客户不存在", 0, ""};
    std::string name;
    {
        auto c = d->lock();
        auto found = c.queryText("SELECT name FROM customers WHERE id = ?", id);
        if (!found || !*found) return {false, "客户不存在", 0, ""};
        name = **found;
        auto orders = c.queryInt("SELECT COUNT(1) FROM orders WHERE customer_id = ?", id);
        if (!orders) return {false, "删除失败：" + orders.error(), 0, ""};
        if (int64_t n = orders->value_or(0); n > 0) {
            return {false, fmt::format("该客户已有 {} 个订单，不能删除", n), 0, ""};
        }
        auto r = c.exec("DELETE FROM customers WHERE id = ?", id);
        if (!r) return {false, "删除失败：" + r.error(), 0, ""};
    }
    audit("删除", "删除客户：" + name);
    return {true, "客户已删除", 0, ""};
}

Result<std::string> App::PickCustomerAttachment() {
    if (auto denied = requireLogin()) return Err(*denied);
    auto* sh = shell();
    if (!sh) return Err("当前环境无法选择文件");
    DialogRequest req;
    req.kind = DialogRequest::Kind::Open;
    req.title = "选择身份证附件";
    req.filters = {
        {"图片文件", {"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.webp"}},
        {"所有文件", {"*.*"}},
    };
    auto picked = sh->showDialog(req);
    if (!picked) return Err(picked.error());
    if (!*picked || (*picked)->empty()) return std::string();
    return copyAttachment(**picked, store().AttachmentDir());
}

}  // namespace hv
