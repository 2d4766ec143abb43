"""End-to-end smoke test of the real window, spoken to over the WebDriver protocol (127.0.0.1 only)."""
import os
import subprocess
import time

from harness import Window, check, finish, request, wait_for, wait_for_driver, wait_for_stored

wait_for_driver()
window = Window()
S = window.base
run = window.run
call = window.call


# The page loads from the application's own origin, with the host's API present.
ready = window.wait_until_loaded()
check("page loads with the host API", ready)
url = request("GET", S + "/url")
check("page comes from the application's origin", url.startswith("marlowquint://localhost/"), url)
check("page title", run("return document.title") == "MarlowQuint")

# A picture of the page for people to look at.
try:
    window.wait_until_settled()
    window.screenshot("smoke-page.png")
except Exception as e:  # the picture is a convenience, not a check
    print(f"note: no screenshot ({e})")

# A command resolves with its value; the photo store answers once it is part of the build.
r = call("get_photo_count")
if "err" in r and "not available in this build yet" in r["err"]:
    r = call("cancel_scan")
    check("a command resolves with its value (cancel_scan)", r == {"ok": None}, r)
else:
    check("a command resolves with the store's value (get_photo_count)", r == {"ok": 0}, r)

# Failing calls reject with the exact error text.
r = call("no_such_command")
check("an unknown command rejects with its text", r == {"err": "Command no_such_command not found"}, r)
r = call("plugin:fs|read_file", {"path": "/etc/hostname"})
check("a platform service outside the grants is refused",
      r == {"err": "Command plugin:fs|read_file not allowed by ACL"}, r)
r = call("plugin:opener|open_url", {"url": "file:///etc/passwd"})
check("the opener refuses a file: address", r == {"err": "Not allowed to open url file:///etc/passwd"}, r)

# An event sent from a task thread reaches a listener, and none arrives after unsubscribing.
r = request("POST", S + "/execute/async", {"script": """
    const done = arguments[arguments.length - 1];
    const host = window.__MARLOWQUINT__;
    const got = [];
    const handler = host.transformCallback((e) => got.push(e.payload));
    host.invoke('plugin:event|listen', { event: 'scan-progress', handler }).then(async (id) => {
      host.registerListener('scan-progress', id, handler);
      await host.invoke('plugin:test|emit', { event: 'scan-progress', payload: { images_found: 3 } });
      await new Promise((ok) => setTimeout(ok, 500));
      host.unregisterListener('scan-progress', id);
      await host.invoke('plugin:event|unlisten', { event: 'scan-progress', eventId: id });
      await host.invoke('plugin:test|emit', { event: 'scan-progress', payload: { images_found: 4 } });
      await new Promise((ok) => setTimeout(ok, 500));
      done(got);
    }, (e) => done({ err: e }));""", "args": []})
check("an event reaches its listener, and stops after unlisten", r == [{"images_found": 3}], r)

# The policy: no evaluation of text as code, no inline script; inline styles still apply.
r = run("""
    const out = {};
    try { eval('1 + 1'); out.eval = 'ran'; } catch (e) { out.eval = e.name; }
    try { new Function('return 1')(); out.fn = 'ran'; } catch (e) { out.fn = e.name; }
    const s = document.createElement('script'); s.textContent = 'window.__inline = 1;';
    document.body.appendChild(s);
    out.inline = window.__inline === 1 ? 'ran' : 'blocked';
    const d = document.createElement('div'); d.setAttribute('style', 'width: 37px'); document.body.appendChild(d);
    out.style = d.getBoundingClientRect().width; d.remove();
    return out;""")
check("evaluating text as code is refused", r.get("eval") == "EvalError" and r.get("fn") == "EvalError", r)
check("inline script does not run", r.get("inline") == "blocked", r)
check("inline styles apply", r.get("style") == 37, r)

# Only the top frame of the own page reaches the host.
r = request("POST", S + "/execute/async", {"script": """
    const done = arguments[arguments.length - 1];
    const f = document.createElement('iframe');
    f.srcdoc = '<p>frame</p>';
    f.onload = () => {
      const w = f.contentWindow;
      let answered = false;
      w.document.addEventListener('mq:reply', () => { answered = true; });
      w.document.dispatchEvent(new w.CustomEvent('mq:call',
        { detail: JSON.stringify({ id: 1, cmd: 'cancel_scan', args: {} }) }));
      setTimeout(() => {
        done({ api: !!w.__MARLOWQUINT__, handler: !!(w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.mq),
               answered, pageHandler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.mq) });
        f.remove();
      }, 500);
    };
    document.body.appendChild(f);""", "args": []})
check("a frame's message is not taken", r == {"api": False, "handler": False, "answered": False, "pageHandler": False}, r)

# Messages nested without end, or with arguments that are not an object, are answered with an error.
r = request("POST", S + "/execute/async", {"script": """
    const done = arguments[arguments.length - 1];
    const deep = '{"id":-7,"cmd":"get_photo_count","args":{"x":' + '['.repeat(60000) + ']'.repeat(60000) + '}}';
    const replies = [];
    const onReply = (event) => {
      replies.push(JSON.parse(event.detail));
      if (replies.length === 2) { document.removeEventListener('mq:reply', onReply); done(replies); }
    };
    document.addEventListener('mq:reply', onReply);
    document.dispatchEvent(new CustomEvent('mq:call', { detail: deep }));
    document.dispatchEvent(new CustomEvent('mq:call', { detail: '{"id":-8,"cmd":"get_photo_count","args":5}' }));
    setTimeout(() => done(replies), 10000);""", "args": []})
check("nesting too deep is refused", {"id": None, "err": "Malformed command message: arguments nested too deeply "
                                      "(more than 128 levels)"} in r, r)
check("arguments that are not an object are refused",
      {"id": -8, "err": "invalid args for command `get_photo_count`: invalid type: integer `5`, expected a map"} in r, r)
check("the window answers after both", call("cancel_scan") == {"ok": None})

# Navigation away from the own origin is refused.
for target in ["https://example.org/", "file:///etc/hostname"]:
    run("location.href = arguments[0];", target)
    time.sleep(1.0)
    now = request("GET", S + "/url")
    check(f"navigation to {target.split(':')[0]} is blocked", now.startswith("marlowquint://localhost/"), now)
check("the page is still alive after blocked navigation", run("return !!window.__MARLOWQUINT__"))

# A second launch ends with status 0 while the first runs on.
second = subprocess.run([os.environ["MQ_BIN"], "--whatever"], timeout=30,
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
check("a second launch exits 0", second.returncode == 0, second.returncode)
check("the first instance runs on", call("cancel_scan") == {"ok": None})


# Maximise toggling: two calls bring the window back to its first state.
def size():
    return tuple(run("return [window.outerWidth, window.outerHeight]"))


first = size()
call("window_toggle_maximize")
changed = wait_for(lambda: size() != first, 10)
middle = size()
check("window_toggle_maximize changes the window", changed, (first, middle))
check("the window starts maximised", first[0] > middle[0] and first[1] > middle[1], (first, middle))
check("restored size is 1200 x 800", middle == (1200, 800), middle)
call("window_toggle_maximize")
wait_for(lambda: size() == first, 10)
check("a second toggle restores the first state", size() == first, (first, size()))

# window_close ends the process with status 0.
run("localStorage.setItem('mq_smoke', 'kept'); return true;")
# The web view writes local storage to disk a moment later; a window closed at once loses the write.
wait_for_stored("mq_smoke", "kept")
status = window.close()
check("window_close ends the process with status 0", status == "0", status)

# The page's local storage survives the restart.
window = Window()
window.wait_until_loaded()
kept = window.run("return localStorage.getItem('mq_smoke')")
check("local storage survives a restart", kept == "kept", kept)
window.close()

finish("smoke")
