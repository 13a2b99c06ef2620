// SPDX-License-Identifier: GPL-3.0-or-later
// A headless Chromium for the Python browser tests, driven by playwright-core:
// one JSON request a line on standard input, one JSON answer a line on
// standard output ({"id", "value"} or {"id", "error"}). Started with a new,
// empty profile folder as its only argument.
import { chromium } from "playwright-core";
import { createRequire } from "node:module";
import readline from "node:readline";

const axeSource = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
// WCAG 2.1 A and AA, and axe's best practice.
const axeTags = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"];

const chromiumArgs = [
  "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

let context = null;
let page = null;
const tabs = [];
const pageErrors = [];
const dialogs = [];
let acceptDialogs = false;

function watch(opened) {
  opened.on("pageerror", (error) => pageErrors.push(String(error)));
  opened.on("dialog", (dialog) => {
    dialogs.push(dialog.type());
    if (acceptDialogs) dialog.accept(); else dialog.dismiss();
  });
  return opened;
}

const operations = {
  // timeout: how long an action or a navigation may take (Playwright's 30 s otherwise);
  // args: the browser's own options beside ours.
  async launch({ profile, locale, viewport, env, timeout, args = [] }) {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: [...chromiumArgs, ...args, `--lang=${locale}`],
      locale,
      viewport,
      env: { ...process.env, ...env },
      ...(timeout ? { timeout } : {}),
    });
    if (timeout) context.setDefaultTimeout(timeout);
    page = watch(context.pages()[0] || (await context.newPage()));
    tabs.push(page);
    return (await context.browser()?.version()) ?? null;
  },
  grant: ({ permissions, origin }) => context.grantPermissions(permissions, { origin }),
  // Runs in every document before its own scripts.
  addInitScript: async ({ script }) => {
    (page.__initScripts = page.__initScripts || []).push(script);
    await page.addInitScript(script);
  },
  goto: async ({ url }) => { await page.goto(url); },
  reload: async () => { await page.reload(); },
  // A reload the user confirms when the page asks first: which dialogs were raised.
  reloadConfirmed: async () => {
    dialogs.length = 0;
    acceptDialogs = true;
    // The next document's load, whenever the reload resolves after the question.
    const loaded = page.waitForEvent("load");
    try { await page.reload(); await loaded; } finally { acceptDialogs = false; }
    return [...dialogs];
  },
  // The tab closed without a question, then the page opened again in a new one.
  reopen: async ({ url }) => {
    const init = page.__initScripts || [];
    await page.close();
    page = watch(await context.newPage());
    for (const script of init) await page.addInitScript(script);
    await page.goto(url);
  },
  // Another tab of the same browser, with the same scripts run first: its number, and
  // from now on the tab the requests go to.
  openTab: async ({ url }) => {
    const init = page.__initScripts || [];
    const opened = watch(await context.newPage());
    opened.__initScripts = [...init];
    for (const script of init) await opened.addInitScript(script);
    await opened.goto(url);
    tabs.push(opened);
    page = opened;
    return tabs.length - 1;
  },
  // The tab gone at once, as a crash or a killed browser window leaves it: no question first.
  closeTab: async () => { await page.close(); },
  useTab: async ({ index }) => { page = tabs[index]; await page.bringToFront(); },
  press: ({ key }) => page.keyboard.press(key),
  // axe-core's findings on the page as it stands: [{id, impact, help, targets}].
  axe: async () => {
    if (!(await page.evaluate("typeof window.axe === 'object'"))) await page.addScriptTag({ path: axeSource });
    const results = await page.evaluate((tags) => window.axe.run(document, { runOnly: { type: "tag", values: tags } }), axeTags);
    return results.violations.map((v) => ({
      id: v.id, impact: v.impact, help: v.help, targets: v.nodes.map((node) => node.target.join(" ")),
    }));
  },
  // An expression, evaluated in the page; a promise is awaited.
  evaluate: ({ expression }) => page.evaluate(expression),
  waitFor: async ({ expression, timeout }) => {
    const handle = await page.waitForFunction(expression, null, { timeout, polling: 50 });
    return handle.jsonValue();
  },
  click: ({ selector }) => page.click(selector),
  setFiles: ({ selector, files }) => page.setInputFiles(selector, files.map((file) => ({
    name: file.name, mimeType: "application/octet-stream", buffer: Buffer.from(file.base64, "base64"),
  }))),
  setViewport: ({ viewport }) => page.setViewportSize(viewport),
  screenshot: async ({ path }) => { await page.screenshot({ path, fullPage: true }); },
  // Closing the tab as a user would, beforeunload handlers included: which
  // dialogs the browser then raised.
  closePage: async () => {
    dialogs.length = 0;
    await page.close({ runBeforeUnload: true });
    await page.waitForEvent("close", { timeout: 2000 }).catch(() => {});
    return [...dialogs];
  },
  errors: () => [...pageErrors],
  close: async () => { await context?.close(); context = null; },
};

const lines = readline.createInterface({ input: process.stdin });
for await (const line of lines) {
  const request = JSON.parse(line);
  let answer;
  try {
    const value = await operations[request.op](request);
    answer = { id: request.id, value: value === undefined ? null : value };
  } catch (error) {
    answer = { id: request.id, error: String(error && error.stack || error) };
  }
  process.stdout.write(JSON.stringify(answer) + "\n");
  if (request.op === "close") break;
}
process.exit(0);
