#!/usr/bin/env node
// The screens on the large database, in Debian's Chromium through the devserver: for each
// screen, the time from navigation to the first rows painted, from a typed character in its
// search box to the next paint, and the frame rate while scrolling to the end. Prints figures;
// not a test. Every phase has a time limit, so a screen that hangs is reported as "> limit" and
// the run goes on with the next screen in a fresh page.
//
//   node bench/ui-bench.js [SCREEN ...]        (names below; default: all)
//
// Environment: HALVORA_BUILD (build folder, default ./build), HALVORA_CHROMIUM (browser path),
// HALVORA_UI_LIMIT_MS (limit of each navigation, default 150000).
'use strict'

const { spawn, execFileSync } = require('node:child_process')
const fs = require('node:fs')
const os = require('node:os')
const path = require('node:path')

const ROOT = path.resolve(__dirname, '..')
const { chromium } = require(path.join(ROOT, 'frontend/node_modules/playwright-core'))

const BUILD = path.resolve(process.env.HALVORA_BUILD || path.join(ROOT, 'build'))
const NAV_LIMIT_MS = Number(process.env.HALVORA_UI_LIMIT_MS || 150000)
const TYPE_LIMIT_MS = 60000
const SCROLL_LIMIT_MS = 20000
const PASSWORD = 'bench-pass-1'
// Inside the database's span, as the backend benchmark uses, so reminders and months have rows.
const NOW = '2025-06-15 10:00:00'

// Rows are table body rows or ARIA rows (a virtual table), with more than one cell and not the
// "nothing here" row or a loading placeholder.
const ROWS = 'tbody tr, [role="row"]'
const SCREENS = [
  { name: 'orders', title: '订单与项目', hash: '#/orders' },
  { name: 'receivables', title: '回款对账', hash: '#/payments' },
  { name: 'payments', title: '收款记录 + 登记收款', hash: '#/payments?tab=records', form: '登记收款' },
  { name: 'expenses', title: '费用支出', hash: '#/finance?tab=expense', rows: '[data-card="expenses"] :is(tbody tr, [role="row"])' },
  { name: 'dashboard', title: '首页', hash: '#/dashboard' },
  { name: 'customers', title: '客户列表', hash: '#/customers' },
]

function chromiumPath() {
  if (process.env.HALVORA_CHROMIUM) return process.env.HALVORA_CHROMIUM
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name)
      if (fs.existsSync(p)) return p
    }
  }
  throw new Error("no Chromium on PATH (install Debian's chromium or set HALVORA_CHROMIUM)")
}

function startDevserver(dataDir) {
  return new Promise((resolve, reject) => {
    const child = spawn(path.join(BUILD, 'halvora-devserver'), ['--data-dir', dataDir, '--port', '0'], {
      stdio: ['ignore', 'pipe', 'inherit'],
    })
    let out = ''
    child.stdout.setEncoding('utf8')
    child.stdout.on('data', (chunk) => {
      out += chunk
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+\/)/.exec(out)
      if (m) resolve({ child, url: m[1] })
    })
    child.on('exit', (code) => reject(new Error(`devserver exited (${code})`)))
  })
}

async function call(base, op, args) {
  const r = await fetch(`${base}bridge/${op}`, { method: 'POST', body: JSON.stringify(args) })
  const j = await r.json()
  if (j.error) throw new Error(`${op}: ${j.error}`)
  return j.result
}

// A copy of the shared large database whose administrator "boss" signs in with PASSWORD: the
// password record is made by the program itself on a scratch folder and copied over.
async function prepareData() {
  const line = execFileSync(path.join(BUILD, 'halvora-bench'), ['largedb'], { encoding: 'utf8' })
  const source = /large database: (.*)/.exec(line)[1].trim()
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'halvora-ui-scratch-'))
  const s = await startDevserver(scratch)
  try {
    await call(s.url, 'CreateAdmin', ['boss', PASSWORD, '老板'])
  } finally {
    s.child.kill('SIGKILL')
  }
  const hash = execFileSync('sqlite3', [path.join(scratch, 'halvora.db'), "SELECT password_hash FROM users WHERE username='boss'"], {
    encoding: 'utf8',
  }).trim()
  fs.rmSync(scratch, { recursive: true, force: true })
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvora-ui-bench-'))
  fs.copyFileSync(source, path.join(dir, 'halvora.db'))
  execFileSync('sqlite3', [path.join(dir, 'halvora.db'), `UPDATE users SET password_hash='${hash.replace(/'/g, "''")}' WHERE username='boss'`])
  return dir
}

// Resolves with the promise's value, or with `fallback` once `ms` have passed.
function within(ms, promise, fallback) {
  let timer
  return Promise.race([promise.catch((e) => ({ error: String(e.message || e) })), new Promise((r) => (timer = setTimeout(() => r(fallback), ms)))]).finally(
    () => clearTimeout(timer),
  )
}

// In the page: navigates to `hash` and answers the milliseconds until a frame that shows data
// rows has been painted (checked once per frame; the answer is taken in the task after the frame).
function navigateInPage({ hash, rows, limit }) {
  const dataRows = () =>
    [...document.querySelectorAll(rows)].filter(
      (r) =>
        r.offsetParent !== null &&
        !r.querySelector('th, [role="columnheader"], .empty') &&
        !/skeleton|loading|placeholder/i.test(r.className) &&
        (r.cells ? r.cells.length : r.children.length) > 1 &&
        r.textContent.trim() !== '',
    ).length
  const tasks = []
  const obs = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) tasks.push(e)
  })
  try {
    obs.observe({ type: 'longtask' })
  } catch {
    /* not supported: no task list */
  }
  return new Promise((resolve) => {
    const t0 = performance.now()
    location.hash = hash
    const check = () => {
      if (dataRows() > 0) {
        const ch = new MessageChannel()
        ch.port1.onmessage = () => {
          obs.disconnect()
          const longTasks = tasks.map((e) => `${(e.startTime - t0).toFixed(0)}+${e.duration.toFixed(0)}`)
          resolve({ ms: performance.now() - t0, rows: dataRows(), longTasks })
        }
        ch.port2.postMessage(0)
        return
      }
      if (performance.now() - t0 > limit) return resolve(null)
      requestAnimationFrame(check)
    }
    requestAnimationFrame(check)
  })
}

// In the page: waits for the next keydown and answers the milliseconds from its time stamp to
// the paint of the following frame.
function armKeyInPage() {
  window.__hvKey = new Promise((resolve) => {
    addEventListener(
      'keydown',
      (e) => {
        const t0 = e.timeStamp
        requestAnimationFrame(() => {
          const ch = new MessageChannel()
          ch.port1.onmessage = () => resolve(performance.now() - t0)
          ch.port2.postMessage(0)
        })
      },
      { once: true, capture: true },
    )
  })
}

// In the page: scrolls the rows' scroll container half a view per frame until the end (or the
// limit) and answers frames per second, the longest frame, the longest task and how far it got.
function scrollInPage({ rows, limit }) {
  const first = document.querySelector(rows)
  let el = first
  while (el && el !== document.body && el !== document.documentElement) {
    const oy = getComputedStyle(el).overflowY
    if (/(auto|scroll)/.test(oy) && el.scrollHeight > el.clientHeight + 1) break
    el = el.parentElement
  }
  if (!el || el === document.body || el === document.documentElement) el = document.scrollingElement
  let longest = 0
  const obs = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) longest = Math.max(longest, e.duration)
  })
  try {
    obs.observe({ type: 'longtask' })
  } catch {
    /* not supported: the longest frame still shows it */
  }
  const height = el.scrollHeight
  return new Promise((resolve) => {
    const start = performance.now()
    let last = start
    let frames = 0
    let worst = 0
    const step = Math.max(200, Math.floor(el.clientHeight / 2))
    const tick = (now) => {
      frames++
      worst = Math.max(worst, now - last)
      last = now
      const end = el.scrollTop + el.clientHeight >= el.scrollHeight - 1
      if (end || now - start > limit) {
        obs.disconnect()
        const secs = (now - start) / 1000
        return resolve({
          fps: secs > 0 ? frames / secs : 0,
          worstFrame: worst,
          longestTask: longest,
          reached: el.scrollHeight > el.clientHeight ? (el.scrollTop + el.clientHeight) / el.scrollHeight : 1,
          height,
          secs,
        })
      }
      el.scrollTop += step
      requestAnimationFrame(tick)
    }
    requestAnimationFrame(tick)
  })
}

// In the page: clicks the button labelled `label` and answers the milliseconds until a frame
// showing the payment form's amount field has been painted.
function openFormInPage({ label, limit }) {
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim().endsWith(label))
  if (!button) return Promise.resolve(null)
  return new Promise((resolve) => {
    const t0 = performance.now()
    button.click()
    const check = () => {
      const amount = document.querySelector('input[name="amount"]')
      if (amount && amount.offsetParent !== null) {
        const ch = new MessageChannel()
        ch.port1.onmessage = () => {
          const r = amount.getBoundingClientRect()
          resolve({ ms: performance.now() - t0, top: r.top + (document.scrollingElement.scrollTop || 0) })
        }
        ch.port2.postMessage(0)
        return
      }
      if (performance.now() - t0 > limit) return resolve(null)
      requestAnimationFrame(check)
    }
    requestAnimationFrame(check)
  })
}

const fmtMs = (v, limit) => (v == null ? `> ${limit} ms` : v.error ? `failed: ${v.error}` : `${v.toFixed(0)} ms`)

async function benchScreen(context, base, screen) {
  const rows = screen.rows || ROWS
  const page = await context.newPage()
  const out = { screen: `${screen.name} (${screen.title})` }
  // The bridge calls made during the navigation: when each started and ended (from the click),
  // and how big its answer was, so a slow screen shows whether the backend, the transfer or the
  // drawing takes the time.
  const calls = []
  let navStart = 0
  page.on('requestfinished', async (req) => {
    const m = /\/bridge\/(\w+)$/.exec(req.url())
    if (!m || !navStart) return
    const t = req.timing()
    const sizes = await req.sizes().catch(() => ({ responseBodySize: 0 }))
    calls.push({ op: m[1], start: t.startTime - navStart, end: t.startTime + t.responseEnd - navStart, bytes: sizes.responseBodySize })
  })
  try {
    // Start on a light screen of the frame, so the navigation measured is the click to the screen.
    await page.goto(`${base}#/about`)
    await page.waitForSelector('.page-title, h1, main', { timeout: 30000 })
    // As a person would, click only once the frame has settled (its idle-time fetches are done).
    await page.waitForLoadState('networkidle', { timeout: 30000 }).catch(() => {})
    navStart = Date.now()
    const nav = await within(NAV_LIMIT_MS + 5000, page.evaluate(navigateInPage, { hash: screen.hash, rows, limit: NAV_LIMIT_MS }), null)
    out.firstRows = nav && !nav.error ? `${nav.ms.toFixed(0)} ms (${nav.rows} rows in the DOM)` : fmtMs(nav, NAV_LIMIT_MS)
    const navCalls = calls.filter((c) => !nav || nav.error || c.start <= nav.ms)
    if (nav && nav.longTasks) out.longTasks = nav.longTasks.join(', ') || 'none over 50 ms'
    out.calls = navCalls.map((c) => `${c.op} ${c.start.toFixed(0)}–${c.end.toFixed(0)} ms ${(c.bytes / 1024).toFixed(0)} KB`).join(', ') || '—'
    if (!nav || nav.error) return out

    if (screen.form) {
      const f = await within(NAV_LIMIT_MS + 5000, page.evaluate(openFormInPage, { label: screen.form, limit: NAV_LIMIT_MS }), null)
      out.openForm = f && !f.error ? `${f.ms.toFixed(0)} ms (amount field ${Math.round(f.top)} px from the top)` : fmtMs(f, NAV_LIMIT_MS)
      if (!f || f.error) return out
    }

    const search = page.locator('input[type="search"]:visible').first()
    if ((await search.count()) > 0) {
      await search.focus()
      await page.evaluate(armKeyInPage)
      await page.keyboard.press('2')
      const k = await within(TYPE_LIMIT_MS, page.evaluate(() => window.__hvKey), null)
      out.keystroke = fmtMs(k, TYPE_LIMIT_MS)
      if (k == null) return out
      // Back to the full list before scrolling.
      await page.keyboard.press('Backspace')
      await within(TYPE_LIMIT_MS, page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))), null)
    } else {
      out.keystroke = '— (no search box)'
    }

    const s = await within(SCROLL_LIMIT_MS + 60000, page.evaluate(scrollInPage, { rows, limit: SCROLL_LIMIT_MS }), null)
    out.scroll =
      s && !s.error
        ? `${s.fps.toFixed(1)} fps, longest frame ${s.worstFrame.toFixed(0)} ms, longest task ${s.longestTask.toFixed(0)} ms, ` +
          `reached ${(s.reached * 100).toFixed(0)} % of ${s.height} px in ${s.secs.toFixed(1)} s`
        : fmtMs(s, SCROLL_LIMIT_MS + 60000)
    return out
  } catch (e) {
    out.error = String(e.message || e)
    return out
  } finally {
    // A page whose main thread is still blocked is dropped without waiting for it.
    await within(5000, page.close({ runBeforeUnload: false }), null)
  }
}

async function main() {
  const wanted = process.argv.slice(2)
  const screens = wanted.length ? SCREENS.filter((s) => wanted.includes(s.name)) : SCREENS
  const dataDir = await prepareData()
  const server = await startDevserver(dataDir)
  let browser
  try {
    await call(server.url, 'Login', ['boss', PASSWORD])
    const r = await fetch(`${server.url}test/clock`, { method: 'POST', body: JSON.stringify({ now: NOW }) })
    if (!r.ok) throw new Error('cannot fix the clock')
    browser = await chromium.launch({
      executablePath: chromiumPath(),
      headless: true,
      args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
    })
    const context = await browser.newContext({ viewport: { width: 1360, height: 860 }, locale: 'zh-CN' })
    // The screens take "this month" from the page's clock: the same day as the backend's, with
    // time still running (timers and frames are left alone).
    await context.addInitScript((now) => {
      const RealDate = Date
      const offset = RealDate.parse(now.replace(' ', 'T')) - RealDate.now()
      class ShiftedDate extends RealDate {
        constructor(...args) {
          if (args.length === 0) super(RealDate.now() + offset)
          else super(...args)
        }
        static now() {
          return RealDate.now() + offset
        }
      }
      window.Date = ShiftedDate
    }, NOW)
    console.log(`UI benchmark on ${dataDir} (clock ${NOW}; navigation limit ${NAV_LIMIT_MS} ms)`)
    for (const screen of screens) {
      const t = Date.now()
      const r = await benchScreen(context, server.url, screen)
      console.log(`\n${r.screen}  [${((Date.now() - t) / 1000).toFixed(0)} s]`)
      for (const [k, v] of Object.entries(r)) if (k !== 'screen') console.log(`  ${k.padEnd(10)} ${v}`)
    }
  } finally {
    if (browser) await within(10000, browser.close(), null)
    server.child.kill('SIGKILL')
    fs.rmSync(dataDir, { recursive: true, force: true })
  }
}

main().catch((e) => {
  console.error(e)
  process.exit(1)
})
