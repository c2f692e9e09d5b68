// The companion page in real headless Chromium against the plugin in the
// stand-in host: probe, replay command, scenes, "next" and the next replay;
// and a page from a foreign origin, which the plugin refuses.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

const root = path.resolve(__dirname, "../..");
const demo = process.env.ZEVRA_DEMO || path.join(root, "build/release/zevra-demo");
const chromiumPath = process.env.ZEVRA_CHROMIUM || "/usr/bin/chromium";
const DEADLINE = 30000;

// The demo in interactive mode, its output kept line by line.
class DemoProcess {
  constructor() {
    this.lines = [];
    this.waiters = [];
    this.child = spawn(demo, ["--interactive", "--speed", "4"], { stdio: ["pipe", "pipe", "inherit"] });
    let partial = "";
    this.child.stdout.on("data", (chunk) => {
      partial += chunk.toString();
      const parts = partial.split("\n");
      partial = parts.pop();
      for (const line of parts) this.lines.push(line);
      this.check();
    });
    this.exited = new Promise((resolve) => this.child.on("exit", resolve));
  }

  check() {
    this.waiters = this.waiters.filter((w) => {
      const line = this.lines.find(w.match);
      if (line === undefined) return true;
      clearTimeout(w.timer);
      w.resolve(line);
      return false;
    });
  }

  // The first output line that matches (a RegExp or a predicate).
  waitFor(pattern, what) {
    const match = typeof pattern === "function" ? pattern : (line) => pattern.test(line);
    return new Promise((resolve, reject) => {
      const waiter = { match, resolve };
      waiter.timer = setTimeout(() => reject(new Error("timed out waiting for " + what)), DEADLINE);
      this.waiters.push(waiter);
      this.check();
    });
  }

  count(pattern) {
    return this.lines.filter((line) => pattern.test(line)).length;
  }

  async quit() {
    this.child.stdin.end(":quit\n");
    return this.exited;
  }
}

let host;
let browser;
let pageUrl;
let port;

before(async () => {
  assert.ok(fs.existsSync(demo), `${demo} is missing: build the release preset first`);
  host = new DemoProcess();
  const line = await host.waitFor(/^Companion page: /, "the companion page address");
  pageUrl = line.replace("Companion page: ", "").trim();
  port = new URL(pageUrl).port;
  browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      // A made-up name for loopback, to serve the page from a foreign origin.
      "--host-resolver-rules=MAP zevra-foreign.test 127.0.0.1",
    ],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (host) {
    const code = await host.quit();
    assert.strictEqual(code, 0, "the demo ends cleanly");
  }
});

test("the page plays replays through the plugin", async () => {
  const page = await browser.newPage();
  await page.goto(pageUrl);
  await page.locator("#probe", { hasText: "available" }).waitFor({ timeout: DEADLINE });

  const opened = host.count(/\[host\] replay opened: sample-1 /);
  await page.click("#send-replay");
  await host.waitFor((l) => /\[host\] replay opened: sample-1 /.test(l) && host.count(/\[host\] replay opened: sample-1 /) > opened, "sample-1 to open");
  // Each scene seeks one second (30 frames) before its target.
  for (const frame of [270, 570, 870]) {
    await host.waitFor((l) => l === `[host] seek: ${frame}`, `the seek to ${frame}`);
  }
  // The last scene's end asks for the next replay; the page's playlist sends it.
  await page.locator("#log li", { hasText: "plugin → next" }).waitFor({ timeout: DEADLINE });
  await host.waitFor(/\[host\] replay opened: sample-2 /, "sample-2 to open");
  await host.waitFor((l) => l === "[host] seek: 420", "the first scene of sample-2");
  await page.close();
});

test("a page from a foreign origin is refused", async () => {
  const page = await browser.newPage();
  await page.goto(`http://zevra-foreign.test:${port}/`);
  await page.locator("#connection", { hasText: "closed" }).waitFor({ timeout: DEADLINE });
  assert.strictEqual(await page.locator("#probe").textContent(), "unknown");
  await host.waitFor(
    (l) => l === `Local websocket server: Refused connection from origin http://zevra-foreign.test:${port}`,
    "the refusal in the host console",
  );
  await page.close();
});
