// The page-side rules of window.tarnel, in the app's real web view.
#include <fstream>
#include <sstream>

#include "app_fixture.h"

namespace tarnel::e2e {
namespace {

using AppBridge = AppTest;

// The expected JSON fixes the exact key order of window.tarnel and tarnel.updates, so adding,
// removing or reordering a member of either breaks this match. It also requires
// window.__tarnelUpdateState to be a function, shell "webkit" and platform "linux".
TEST_F(AppBridge, DefinesTheApiWithTheScheme) {
    harness().main_origin().add_page("/", html_page("Início", R"(<script>
        const t = window.tarnel;
        e2eReport(JSON.stringify({desktop: t.desktop, shell: t.shell, platform: t.platform, scheme: t.scheme,
          members: Object.keys(t), updates: Object.keys(t.updates), callback: typeof window.__tarnelUpdateState}));
    </script>)"));
    start_app();
    EXPECT_TRUE(harness().wait_for_report(message_is(
        R"({"desktop":true,"shell":"webkit","platform":"linux","scheme":"tarnel",)"
        R"("members":["desktop","shell","platform","scheme","openExternal","attention","notify","saveFile","reveal","updates"],)"
        R"("updates":["state","check","install","onChange"],"callback":"function"})")));
}

TEST_F(AppBridge, UpdateListenersAreASetAndSurviveAThrowingOne) {
    // Registering the same function twice leaves one entry, so "a1" appears once. A listener that
    // throws does not stop the ones after it ("b1" follows it). The remover returns true the first
    // time and false after that. Once "a" is removed, the state for n=2 reaches only "b".
    harness().main_origin().add_page("/", html_page("Início", R"(<script>
        const seen = [];
        const listener = s => seen.push('a' + s.n);
        const removeA = tarnel.updates.onChange(listener);
        tarnel.updates.onChange(listener);
        tarnel.updates.onChange(() => { throw new Error('falhou'); });
        tarnel.updates.onChange(s => seen.push('b' + s.n));
        const result = window.__tarnelUpdateState({n: 1});
        const first = removeA(), second = removeA();
        window.__tarnelUpdateState({n: 2});
        e2eReport(JSON.stringify({seen, result: typeof result, first, second}));
    </script>)"));
    start_app();
    EXPECT_TRUE(harness().wait_for_report(
        message_is(R"({"seen":["a1","b1","b2"],"result":"undefined","first":true,"second":false})")));
}

// The app runs on the main origin (localhost:5173), and 5174 is another origin. window.open must
// return null and leave the page where it is. The cross-origin link, the image link and the
// window.open address go to the browser. The in-page anchor, the javascript: link and the mailto:
// link must add nothing to the browser's list.
TEST_F(AppBridge, LinksAndWindowOpenLeaveOnlyForOtherOrigins) {
    harness().main_origin().add_page("/", html_page("Início", R"html(
        <a id=fora href="http://localhost:5174/link?a=1">fora</a>
        <a id=ancora href="#secao" target=_blank>âncora</a>
        <a id=js href="javascript:void(0)">js</a>
        <a id=mail href="mailto:alguem@example.com">mail</a>
        <a id=img href="http://localhost:5174/imagem"><img id=dentro src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" width=10 height=10></a>
        <a id=nova href="/segunda" target=_blank>nova</a>
        <script>onload = () => {
          const opened = window.open('http://localhost:5174/janela');
          for (const id of ['fora', 'ancora', 'js', 'mail']) document.getElementById(id).click();
          document.getElementById('dentro').click();
          e2eReport('opened ' + opened + ' at ' + location.href);
          setTimeout(() => document.getElementById('nova').click(), 500);
        };</script>)html"));
    harness().main_origin().add_page("/segunda", html_page("Segunda", R"(<script>onload = () => e2eReport('at ' + location.href);</script>)"));
    start_app();

    EXPECT_TRUE(harness().wait_for_report(message_is("opened null at http://localhost:5173/")));
    // A same-origin "_blank" link navigates in place.
    EXPECT_TRUE(harness().wait_for_report(message_is("at http://localhost:5173/segunda")));
    // A click on the image bubbles up to its enclosing anchor, which is why "/imagem" is among the
    // three.
    auto all_three = [&] { return harness().browser().opened_urls().size() >= 3; };
    // The predicate ignores the address it is given and waits on the count alone, so the waiting
    // does not depend on the order in which the URLs arrive.
    harness().browser().wait_for_url([&](const std::string&) { return all_three(); }, default_timeout);
    auto urls = harness().browser().opened_urls();
    // The URLs are sorted because the order in which the clicks and window.open reach the browser
    // is not fixed.
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, (std::vector<std::string>{"http://localhost:5174/imagem", "http://localhost:5174/janela",
                                              "http://localhost:5174/link?a=1"}));
}

// Ctrl- and Shift-clicks on a same-origin link, and a plain click on an in-page "#" anchor with
// target "_blank", must neither navigate nor open anything.
TEST_F(AppBridge, CtrlOrShiftClicksAndBlankInPageLinksDoNothing) {
    harness().main_origin().add_page("/", html_page("Início", R"html(
        <a id=mesma href="/segunda">mesma</a> <a id=ancora href="#secao" target=_blank>âncora</a>
        <script>onload = () => {
          const click = (id, init) => document.getElementById(id).dispatchEvent(
              new MouseEvent('click', Object.assign({bubbles: true, cancelable: true}, init)));
          click('mesma', {ctrlKey: true});
          click('mesma', {shiftKey: true});
          click('ancora', {});
          setTimeout(() => e2eReport('still at ' + location.href), 2000);
        };</script>)html"));
    harness().main_origin().add_page("/segunda", html_page("Segunda", R"(<script>e2eReport('navigated');</script>)"));
    start_app();
    // Had any click navigated, the page would have been replaced before its 2 s timer fired, and
    // this report would never come.
    EXPECT_TRUE(harness().wait_for_report(message_is("still at http://localhost:5173/")));
    // With a zero timeout this only looks at reports already received; the "navigated" report from
    // /segunda would have come in before "still at".
    EXPECT_FALSE(harness().wait_for_report(message_is("navigated"), 0ms));
    EXPECT_TRUE(harness().browser().opened_urls().empty());
}

// The guard, on the script text itself in a browser without our injection.
TEST_F(AppBridge, AnExistingTarnelObjectIsLeftAlone) {
    // The bridge script is read straight from BRIDGE_JS and served as an ordinary script. The page
    // assigns its own window.tarnel before loading it, so the script finds an object already
    // present.
    std::ifstream file(BRIDGE_JS);
    std::stringstream text;
    text << file.rdbuf();
    harness().main_origin().add_page("/bridge.js", text.str(), "text/javascript");
    harness().main_origin().add_page("/guarda", html_page("Guarda", R"(<script>window.tarnel = {meu: 1};</script>
        <script src="/bridge.js"></script>
        <script>e2eReport(JSON.stringify({tarnel: window.tarnel, callback: typeof window.__tarnelUpdateState}));</script>)"));
    // This launches MiniBrowser itself rather than the app, so the only bridge on the page is the
    // one loaded by the script tag.
    auto browser = harness().launch({MINIBROWSER, harness().main_origin().url("/guarda")});
    ASSERT_TRUE(browser);
    // The guard leaves the existing object as it was, and __tarnelUpdateState stays undefined.
    EXPECT_TRUE(harness().wait_for_report(message_is(R"({"tarnel":{"meu":1},"callback":"undefined"})")));
}

}  // namespace
}  // namespace tarnel::e2e
