/*
 * Builds complete HTML documents as strings, from data the caller has already read: login form,
 * stock grid, storehouse picker and two message pages. Each page runs from Head to Foot and is put
 * together from small helpers that return finished markup, so text is escaped once, at the point
 * where it enters the markup. The stock page and the picker pass the chosen class and storehouse
 * to each other in GET queries, through hidden fields, radio buttons and StockLink, and nothing is
 * kept here between calls. The class names in the markup are the selectors of StyleSheet, so the
 * two have to change together.
 */
#include "kv/web/Pages.hpp"

#include <map>

namespace kv::web {

// Works in one pass over the input, so the "&" of an entity it has just written is not escaped
// again: a<b & c becomes a&lt;b &amp; c. Both quote characters are replaced, which makes the
// result usable inside attribute values as well as between tags. Bytes of multi-byte UTF-8
// characters never equal these ASCII characters and pass through unchanged. Escaping a text twice
// would show the entities to the reader.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Inserted values are not scanned again, so a "%s" inside a value stays as it is. With fewer
// values than markers the remaining markers are copied literally, and surplus values are ignored.
std::string Fill(std::string_view pattern, const std::vector<std::string>& values) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // At the last character compare sees only one character, which cannot equal "%s", so a
        // trailing "%" is copied without reading past the end.
        if (pattern.compare(i, 2, "%s") == 0 && next < values.size()) {
            out += values[next++];
            // Together with the loop's own increment this steps over both characters of the
            // marker; without it the "s" would be copied too.
            ++i;
        } else
            out += pattern[i];
    }
    return out;
}

namespace {

using E = std::string;  // an escaped text

E Esc(std::string_view text) { return HtmlEscape(text); }

// bodyClass goes into the attribute unescaped, so it must be a fixed word such as the callers
// pass. It selects the page's layout in the style sheet, for example body.main.
std::string Head(std::string_view bodyClass) {
    return std::string("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<title>") +
           kTitle + "</title><link rel=\"stylesheet\" href=\"/static/zembra.css\"></head><body class=\"" + std::string(bodyClass) + "\">\n";
}

std::string Foot() { return "</body></html>\n"; }

// Takes the raw message and escapes it itself, so callers must not escape it first. An empty
// message gives no box at all rather than an empty frame.
std::string MessageBox(const std::string& message) {
    if (message.empty()) return {};
    return "<div class=\"msg\" role=\"alert\">" + Esc(message) + "</div>\n";
}

// Only the value is escaped; the name must be a plain literal.
std::string Hidden(std::string_view name, std::string_view value) {
    return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" + Esc(value) + "\">";
}

// The query string of the stock page for a storehouse (0: none) and a class.
std::string StockLink(std::int64_t storehouse, std::int64_t classId) {
    // The result is already escaped for an href attribute: storehouse 3 and class 5 give
    // /?class=5&amp;store=3, which the browser requests as /?class=5&store=3. Passing it through
    // Esc would break the link, and it is not fit for use outside HTML.
    std::string link = "/?class=" + std::to_string(classId);
    if (storehouse != 0) link += "&amp;store=" + std::to_string(storehouse);
    return link;
}

std::string StatusBar(const WebSession& s) {
    // The values must stand in the order of the markers in kStatusLine: account set, login time,
    // user. Fill runs on the raw texts and the finished line is escaped once.
    return "<footer class=\"status\">" + Esc(Fill(kStatusLine, {s.ProfileName, s.LoginTime, s.UserName})) + "</footer>\n";
}

// Logout is a POST form carrying the session's form token, not a link. The details element opens
// and closes the menu without a script.
std::string TopBar(const WebSession& s) {
    return "<header class=\"top\"><span class=\"brand\">" + std::string(kTitle) +
           "</span><nav class=\"menu\"><details><summary>系统管理</summary>"
           "<form method=\"post\" action=\"/logout\">" +
           Hidden("token", s.FormToken) + "<button type=\"submit\" class=\"menuitem\">退出</button></form></details></nav></header>\n";
}

// Writes the children of one parent as a list and calls itself for each of them, so a class's
// sub-list ends up inside its own li. Siblings keep the order of the class list, because a
// multimap keeps equal keys in insertion order. A class whose parent is not in the list is never
// reached and does not appear.
void ClassTree(std::string& out, const std::multimap<std::int64_t, const GoodsClassEntry*>& children, std::int64_t parent,
               std::int64_t chosen, std::int64_t storehouse) {
    const auto [from, to] = children.equal_range(parent);
    // Ends the recursion at a class without children and avoids an empty ul.
    if (from == to) return;
    out += "<ul>";
    for (auto it = from; it != to; ++it) {
        const GoodsClassEntry& c = *it->second;
        // Each link keeps the current storehouse, so changing the class does not reset it.
        out += "<li><a href=\"" + StockLink(storehouse, c.Id) + "\"" + (c.Id == chosen ? " class=\"chosen\"" : "") + ">" +
               Esc(c.Name) + "</a>";
        ClassTree(out, children, c.Id, chosen, storehouse);
        out += "</li>";
    }
    out += "</ul>";
}

} // namespace

// The account set and user id are filled in again after a failed attempt, but the form has no
// password to give back, so that field always starts empty.
std::string LoginPage(const LoginForm& form) {
    std::string out = Head("login");
    out += "<main class=\"dialog\"><h1 class=\"caption\">系统登录</h1>\n" + MessageBox(form.Message);
    out += "<form method=\"post\" action=\"/login\"><fieldset><legend>登录信息</legend>\n";
    out += "<div class=\"row\"><label for=\"profile\">账套</label><select id=\"profile\" name=\"profile\">";
    // The blank entry appears only while nothing is chosen; without it the browser would preselect
    // the first account set.
    if (form.Profile.empty()) out += "<option value=\"\" selected></option>";
    for (const auto& p : form.Profiles)
        out += "<option value=\"" + Esc(p) + "\"" + (p == form.Profile ? " selected" : "") + ">" + Esc(p) + "</option>";
    out += "</select></div>\n";
    out += "<div class=\"row\"><label for=\"user\">用户编号</label><input id=\"user\" name=\"user\" type=\"text\" "
           "inputmode=\"numeric\" autocomplete=\"username\" value=\"" + Esc(form.User) + "\"></div>\n";
    out += "<div class=\"row\"><label for=\"password\">密码</label>"
           "<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"current-password\"></div>\n";
    out += "</fieldset><div class=\"buttons\"><button type=\"submit\" name=\"action\" value=\"login\" id=\"login\">登录</button></div>"
           "</form></main>\n";
    return out + Foot();
}

// Session must not be null, as it is dereferenced at once. Storehouse id 0 stands for no single
// storehouse, in which case the store parameter is left out of links and forms.
std::string StockPage(const StockView& v) {
    const WebSession& s = *v.Session;
    const std::int64_t store = v.Storehouse ? v.Storehouse->Id : 0;
    std::string out = Head("main") + TopBar(s);
    out += "<nav class=\"tabs\"><span class=\"tab active\">库存查询</span></nav>\n<div class=\"page\">";

    std::multimap<std::int64_t, const GoodsClassEntry*> children;  // parent -> class; roots under -1
    // The map holds pointers into v.Classes, which stays unchanged for the whole call. Since -1 is
    // the key for classes without a parent, it must not be the id of a class.
    for (const auto& c : v.Classes) children.emplace(c.ParentId.value_or(-1), &c);
    out += "<aside class=\"tree\">";
    ClassTree(out, children, -1, v.ClassId, store);
    out += "</aside>\n<section class=\"work\">";

    // Opens the picker with the present class and storehouse in hidden fields. The visible
    // storehouse box has no name, so its text is not submitted.
    out += "<form method=\"get\" action=\"/storehouses\" class=\"conditions\"><fieldset><legend>查询条件</legend>" +
           Hidden("class", std::to_string(v.ClassId)) + (store ? Hidden("store", std::to_string(store)) : std::string()) +
           "<label for=\"storehouse\">仓库：</label><input id=\"storehouse\" type=\"text\" readonly value=\"" +
           (v.Storehouse ? Esc(v.Storehouse->Name) : E()) +
           "\" placeholder=\"全部仓库\"><button type=\"submit\" id=\"pick\" title=\"点击选择仓库\">...</button>"
           "</fieldset></form>\n";

    out += "<table class=\"grid\" id=\"stock\"><thead><tr><th>商品编码</th><th>商品名称</th><th>规格</th><th>单位</th>"
           "<th class=\"num\">库存数量</th>";
    // The cost columns raise the count from 5 to 7. Heading, row cells and both colspans test the
    // same flag and must agree, or the grid falls out of line.
    if (v.ViewCost) out += "<th class=\"num\">成本均价</th><th class=\"num\">库存金额</th>";
    out += "</tr></thead><tbody>";
    for (const auto& r : v.Rows) {
        out += "<tr data-goods=\"" + std::to_string(r.GoodsId) + "\"><td>" + Esc(r.Code) + "</td><td>" + Esc(r.Name) + "</td><td>" +
               Esc(r.Special) + "</td><td>" + Esc(r.Unit) + "</td><td class=\"num qty\">" + Esc(r.Qty) + "</td>";
        if (v.ViewCost) out += "<td class=\"num\">" + Esc(r.CostPrice) + "</td><td class=\"num\">" + Esc(r.CostSum) + "</td>";
        out += "</tr>";
    }
    if (v.Rows.empty()) out += "<tr><td colspan=\"" + std::string(v.ViewCost ? "7" : "5") + "\" class=\"empty\">没有库存记录</td></tr>";
    out += "</tbody><tfoot><tr><td colspan=\"" + std::string(v.ViewCost ? "7" : "5") + "\">共计" + std::to_string(v.Rows.size()) +
           "条明细</td></tr></tfoot></table>\n";
    out += "</section></div>\n" + StatusBar(s);
    return out + Foot();
}

std::string StorehousePickerPage(const StorehousePicker& p) {
    std::string out = Head("picker");
    out += "<main class=\"dialog wide\"><h1 class=\"caption\">仓库选择</h1>\n";
    out += "<form method=\"get\" action=\"/\">" + Hidden("class", std::to_string(p.ClassId));
    out += "<table class=\"grid\" id=\"storehouses\"><thead><tr><th></th><th>编码</th><th>名称</th></tr></thead><tbody>";
    bool first = true;
    for (const auto& s : p.Storehouses) {
        // The first row is preselected only when no storehouse was chosen before. With ids 4 and
        // 9, Current 0 checks 4 and Current 9 checks only 9; a Current that is not in the list
        // checks nothing.
        const bool checked = s.Id == p.Current || (p.Current == 0 && first);
        // Ties the code and name labels to the radio button, so a click on either text selects the
        // row.
        const std::string id = "s" + std::to_string(s.Id);
        out += "<tr><td><input type=\"radio\" name=\"store\" id=\"" + id + "\" value=\"" + std::to_string(s.Id) + "\"" +
               (checked ? " checked" : "") + "></td><td><label for=\"" + id + "\">" + Esc(s.Code) + "</label></td><td><label for=\"" +
               id + "\">" + Esc(s.Name) + "</label></td></tr>";
        first = false;
    }
    // Cancel is a link built from Current, not from the radio buttons, so it returns to the
    // earlier choice whatever has been clicked.
    out += "</tbody></table><div class=\"buttons\"><button type=\"submit\" id=\"ok\">确定</button>"
           "<a class=\"button\" id=\"cancel\" href=\"" +
           StockLink(p.Current, p.ClassId) + "\">取消</a></div></form></main>\n";
    // Unlike on the stock page, a null Session is accepted here and just leaves out the status
    // bar.
    if (p.Session) out += StatusBar(*p.Session);
    return out + Foot();
}

std::string RefusalPage(const std::string& message) {
    return Head("refused") + "<main class=\"dialog\"><h1 class=\"caption\">无法查询</h1>\n" + MessageBox(message) +
           "<div class=\"buttons\"><a class=\"button\" href=\"/\">返回</a></div></main>\n" + Foot();
}

// Shares the body class and layout of RefusalPage; the button is likewise a plain link to "/"
// without class or storehouse.
std::string ExceptionPage(const std::string& message) {
    return Head("refused") + "<main class=\"dialog\"><h1 class=\"caption\">应用程序发生异常:</h1>\n" + MessageBox(message) +
           "<div class=\"buttons\"><a class=\"button\" href=\"/\">重启应用程序</a></div></main>\n" + Foot();
}

std::string_view StyleSheet() {
    // The view refers to a string literal, which lives as long as the program, so callers may keep
    // it without copying. The css delimiter lets the text contain quotes and parentheses freely.
    return R"css(
* { box-sizing: border-box; }
html, body { margin: 0; height: 100%; }
body { font: 14px "Noto Sans CJK SC", "Microsoft YaHei", sans-serif; color: #1d2733; background: #004080; }
body.main { background: #eef2f7; display: flex; flex-direction: column; min-height: 100vh; }
.dialog { width: 380px; margin: 12vh auto 0; background: #fff; border: 1px solid #9fb3c8; box-shadow: 0 6px 24px rgba(0,0,0,.35); }
.dialog.wide { width: 460px; margin-top: 8vh; }
.caption { margin: 0; padding: 8px 12px; font-size: 15px; color: #fff; background: #1c5a99; }
fieldset { border: 1px solid #c5d3e2; margin: 12px; padding: 8px 12px 12px; }
legend { padding: 0 4px; color: #1c5a99; }
.row { display: flex; align-items: center; margin: 8px 0; }
.row label { width: 64px; }
.row select, .row input { flex: 1; height: 28px; font-size: 14px; }
button, .button { display: inline-block; min-width: 72px; padding: 5px 14px; font-size: 14px; border: 1px solid #1c5a99;
  background: #2a6db3; color: #fff; border-radius: 3px; text-decoration: none; text-align: center; cursor: pointer; }
button.small { min-width: 0; margin-left: 6px; padding: 4px 10px; }
.buttons { text-align: right; padding: 0 12px 12px; }
.buttons > * { margin-left: 8px; }
.msg { margin: 12px; padding: 8px 10px; border: 1px solid #e0b252; background: #fff6dd; color: #7a4b00; }
.top { display: flex; align-items: center; background: #004080; color: #fff; padding: 0 12px; height: 40px; }
.brand { font-weight: bold; font-size: 17px; margin-right: 24px; }
.menu details { position: relative; }
.menu summary { list-style: none; cursor: pointer; padding: 10px 12px; }
.menu summary::-webkit-details-marker { display: none; }
.menu details[open] summary, .menu summary:hover { background: #1c5a99; }
.menu form { position: absolute; top: 40px; left: 0; background: #fff; border: 1px solid #9fb3c8; padding: 4px; z-index: 2; }
.menuitem { background: #fff; color: #1d2733; border: 0; text-align: left; width: 120px; }
.menuitem:hover { background: #dbe8f6; }
.tabs { background: #d6e1ee; padding: 6px 12px 0; border-bottom: 1px solid #9fb3c8; }
.tab { display: inline-block; padding: 6px 18px; border: 1px solid #9fb3c8; border-bottom: 0; background: #fff; position: relative; top: 1px; }
.page { flex: 1; display: flex; gap: 10px; padding: 10px; min-height: 0; }
.tree { width: 200px; background: #fff; border: 1px solid #c5d3e2; padding: 6px; overflow: auto; }
.tree ul { list-style: none; margin: 0; padding-left: 14px; }
.tree > ul { padding-left: 0; }
.tree a { display: block; padding: 3px 4px; color: #1d2733; text-decoration: none; }
.tree a:hover { background: #e6eef8; }
.tree a.chosen { background: #2a6db3; color: #fff; }
.work { flex: 1; min-width: 0; }
.conditions fieldset { margin: 0 0 10px; background: #fff; }
.conditions input { width: 220px; height: 28px; font-size: 14px; background: #f4f6f9; }
.conditions button { min-width: 0; margin-left: 4px; padding: 4px 10px; }
.grid { width: 100%; border-collapse: collapse; background: #fff; }
.grid th, .grid td { border: 1px solid #c5d3e2; padding: 5px 8px; text-align: left; white-space: nowrap; }
.grid th { background: #e3ebf5; font-weight: normal; }
.grid tbody tr:nth-child(even) { background: #f6f9fc; }
.grid .num { text-align: right; }
.grid tfoot td { background: #e3ebf5; }
.grid .empty { text-align: center; color: #6b7785; }
.dialog .grid { margin: 12px; width: calc(100% - 24px); }
.status { background: #d6e1ee; border-top: 1px solid #9fb3c8; padding: 4px 12px; font-size: 13px; }
body.picker .status, body.refused .status { position: fixed; bottom: 0; left: 0; right: 0; }
)css";
}

} // namespace kv::web
