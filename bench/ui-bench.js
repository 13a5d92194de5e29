#!/usr/bin/env node
// The screens on the large database, in Debian's Chromium through the devserver: for each
// screen, the time from navigation to the first rows painted, from a typed character in its
// search box to the next paint, the frame rate while scrolling from the top to the end, and the
// renderer's memory at the top and after the scroll. Prints figures;
// not a test. Every phase has a time limit, so a screen that hangs is reported as "> limit" and
// the run goes on with the next screen in a fresh page.
//
//   node bench/ui-bench.js [--window] [SCREEN ...]   (names below; default: all)
//
// --window runs the same screens in the real window (the program under Xvfb, WebKitGTK) instead,
// through a page script the window adds when HALVORA_UI_BENCH names it.
//
// Environment: HALVORA_BUILD (build folder, default ./build), HALVORA_CHROMIUM (browser path),
// HALVORA_UI_LIMIT_MS (limit of each navigation, default 150000), HALVORA_UI_SCROLL_FRAMES (frames
// a scroll from the top to the end should take at most, default 600; steps are half a view at
// least, so a large number scrolls as a wheel does), HALVORA_UI_SCROLL_LIMIT_MS (limit of each
// scroll, default 60000), HALVORA_UI_CSS (a style sheet added to every screen, to try a styling
// change without a rebuild), HALVORA_UI_SHOTS (--window: a folder for screenshots of each list at
// the top and after the scroll, to see that a change draws what it should), HALVORA_UI_DMABUF=1
// (--window: leaves WebKit's DMA-BUF renderer on, so the window composites through the virtual
// display's software GL, instead of the painting into one buffer that scripts/run and the window
// tests choose under Xvfb).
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
const SCROLL_LIMIT_MS = Number(process.env.HALVORA_UI_SCROLL_LIMIT_MS || 60000)
const EXTRA_CSS = process.env.HALVORA_UI_CSS || ''
const SHOTS = process.env.HALVORA_UI_SHOTS || ''
const DMABUF = process.env.HALVORA_UI_DMABUF === '1'
// Frames a scroll from the top to the end takes at most (about ten seconds at 60 frames a second).
const SCROLL_FRAMES = Number(process.env.HALVORA_UI_SCROLL_FRAMES || 600)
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
  {
    name: 'expenses',
    title: '费用支出',
    hash: '#/finance?tab=expense',
    rows: '[data-card="expenses"] :is(tbody tr, [role="row"])',
    // Wholly drawn: the month's figures and both rings as well as the rows.
    full: {
      what: 'rows, figures and both rings drawn',
      need: [
        '[data-chart-of="expenses"] :is([data-chart="drawn"] svg path, [data-chart="empty"])',
        '[data-chart-of="incomes"] :is([data-chart="drawn"] svg path, [data-chart="empty"])',
      ],
      busy: '.skeleton-bar, .spinner, [data-chart="loading"], [aria-busy="true"]',
    },
  },
  {
    name: 'dashboard',
    title: '首页',
    hash: '#/dashboard',
    // Wholly drawn: the figures, the recent orders, today's installations and the year's chart.
    full: {
      what: 'figures, reminders, recent orders, today’s installations and the year chart drawn',
      need: ['[data-stat="monthProfit"]', '.recent-card tbody tr.row-click', '.year-chart-card [data-chart="drawn"] svg path, .year-chart-card [data-chart="empty"]'],
      busy: '.skeleton-bar, .spinner, [data-chart="loading"], [aria-busy="true"]',
    },
  },
  { name: 'customers', title: '客户列表', hash: '#/customers' },
  // The customer with the most orders (36) in the large database.
  { name: 'ledger', title: '客户台账的订单', hash: '#/customers/3781' },
  { name: 'logs', title: '操作日志', hash: '#/logs' },
]
// The large database has no operation log; its copy gets this many rows, one a minute up to now
// (older rows would fall to the clean-up at start).
const LOG_ROWS = 50000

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
  execFileSync('sqlite3', [
    path.join(dir, 'halvora.db'),
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${LOG_ROWS}) ` +
      `INSERT INTO logs(created_at, operator, action_type, content, result) SELECT ` +
      `datetime('now', 'localtime', '-' || (${LOG_ROWS} - i) || ' minutes'), 'boss', ` +
      `CASE i % 4 WHEN 0 THEN '新增' WHEN 1 THEN '修改' WHEN 2 THEN '删除' ELSE '导出' END, ` +
      `'修改订单：AD2025' || printf('%07d', i), '成功' FROM n`,
  ])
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
// rows has been painted (checked once per frame; the answer is taken in the task after the frame),
// and as `nextFrameMs` when the next frame began.
// With `full`, it also waits for the screen to be wholly drawn: every element `full.need` names
// is there and none that `full.busy` names (a skeleton, a spinner, a chart still loading), and
// answers that time as `fullMs`.
function navigateInPage({ hash, rows, full, limit }) {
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
    const whole = () => !full || (full.need.every((q) => document.querySelector(q)) && !document.querySelector(full.busy))
    let answer = null
    // Frames that came late (over 50 ms after the one before): where no long-task entries exist
    // (WebKit), they show when the main thread was busy and for how long.
    const gaps = []
    let lastFrame = t0
    let watching = true
    const watchFrames = () => {
      const frameAt = performance.now()
      if (frameAt - lastFrame > 50) gaps.push(`${(lastFrame - t0).toFixed(0)}+${(frameAt - lastFrame).toFixed(0)}`)
      lastFrame = frameAt
      if (watching) requestAnimationFrame(watchFrames)
    }
    requestAnimationFrame(watchFrames)
    // The start of the frame after the one that first showed rows: by then that frame has been
    // painted. Where a message to a channel waits behind the page's later work (WebKit), it
    // comes before the task after the frame does.
    let nextFrameMs = null
    const check = () => {
      const seen = !answer && dataRows() > 0
      const done = (answer || seen) && whole()
      if (seen && nextFrameMs == null) requestAnimationFrame(() => (nextFrameMs = performance.now() - t0))
      if (seen || done) {
        const ch = new MessageChannel()
        ch.port1.onmessage = () => {
          const now = performance.now() - t0
          if (!answer) answer = { ms: now, rows: dataRows() }
          answer.nextFrameMs = nextFrameMs
          if (!done) return requestAnimationFrame(check)
          if (full) answer.fullMs = now
          obs.disconnect()
          watching = false
          answer.longTasks = tasks.map((e) => `${(e.startTime - t0).toFixed(0)}+${e.duration.toFixed(0)}`)
          answer.lateFrames = gaps
          resolve(answer)
        }
        ch.port2.postMessage(0)
        return
      }
      if (performance.now() - t0 > limit) return (watching = false), resolve(answer)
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

// In the page: scrolls the rows' scroll container from the top to its end, in steps sized so the
// whole list passes in about `frames` frames (half a view at least, as a wheel would), then waits
// until the rows in view are drawn (no placeholder left). Answers frames per second, the longest
// frame, the longest task, how far it got, and how long the last rows took after the end.
function scrollInPage({ rows, limit, frames: wanted }) {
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
  const placeholders = () => [...el.querySelectorAll(rows)].some((r) => /skeleton|loading|placeholder/i.test(r.className))
  // Where a frame's time goes: the page's script from the scroll event to the end of the DOM
  // changes it makes (the mutation observer runs once they are done), then style and layout
  // (forced right there), and the rest of the frame (painting and compositing).
  let scrolledAt = 0
  let scriptMs = 0
  let layoutMs = 0
  const onScroll = () => {
    if (!scrolledAt) scrolledAt = performance.now()
  }
  addEventListener('scroll', onScroll, { capture: true })
  const mo = new MutationObserver(() => {
    if (!scrolledAt) return
    const t1 = performance.now()
    void el.scrollHeight
    const t2 = performance.now()
    scriptMs += t1 - scrolledAt
    layoutMs += t2 - t1
    scrolledAt = 0
  })
  mo.observe(el, { childList: true, subtree: true, attributes: true, characterData: true })
  el.scrollTop = 0
  // The list's height may still grow (its count arriving after its first rows), so each step is
  // sized from the height at that frame.
  const stepNow = () => Math.max(200, Math.floor(el.clientHeight / 2), Math.ceil((el.scrollHeight - el.clientHeight) / wanted))
  let step = stepNow()
  return new Promise((resolve) => {
    const start = performance.now()
    let last = start
    let frames = 0
    let worst = 0
    let endAt = 0
    const finish = (now, lastRows) => {
      obs.disconnect()
      mo.disconnect()
      removeEventListener('scroll', onScroll, { capture: true })
      const secs = ((endAt || now) - start) / 1000
      resolve({
        fps: secs > 0 ? frames / secs : 0,
        worstFrame: worst,
        longestTask: longest,
        reached: el.scrollHeight > el.clientHeight ? (el.scrollTop + el.clientHeight) / el.scrollHeight : 1,
        height: el.scrollHeight,
        step,
        secs,
        lastRows,
        scriptPerFrame: frames ? scriptMs / frames : 0,
        layoutPerFrame: frames ? layoutMs / frames : 0,
      })
    }
    const tick = (now) => {
      if (endAt) {
        // At the end: the frame that shows the last rows drawn ends the run.
        if (!placeholders()) return finish(now, now - endAt)
        if (now - endAt > limit) return finish(now, null)
        return requestAnimationFrame(tick)
      }
      frames++
      worst = Math.max(worst, now - last)
      last = now
      const end = el.scrollTop + el.clientHeight >= el.scrollHeight - 1
      if (end || now - start > limit) {
        endAt = now
        if (!end) return finish(now, null)
        return requestAnimationFrame(tick)
      }
      step = stepNow()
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

// The processes under this one (the browser and its children), from /proc.
function descendants(pid) {
  const children = new Map()
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8')
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
      if (!children.has(ppid)) children.set(ppid, [])
      children.get(ppid).push(Number(entry))
    } catch {
      /* gone meanwhile */
    }
  }
  const out = []
  const todo = [pid]
  while (todo.length) {
    const p = todo.pop()
    out.push(p)
    todo.push(...(children.get(p) || []))
  }
  return out
}

// Private (unique) memory of Chromium's renderer processes in bytes: the pages this bench drives.
function rendererBytes() {
  let kb = 0
  for (const p of descendants(process.pid)) {
    try {
      if (!fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').includes('--type=renderer')) continue
      for (const line of fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').split('\n')) {
        if (/^Private_(Clean|Dirty):/.test(line)) kb += Number(line.split(/\s+/)[1])
      }
    } catch {
      /* gone meanwhile */
    }
  }
  return kb * 1024
}

// After a full garbage collection: the renderers' private memory, the page's JS heap and its
// DOM node count.
async function memory(page) {
  const cdp = await page.context().newCDPSession(page)
  try {
    await cdp.send('Performance.enable')
    await cdp.send('HeapProfiler.collectGarbage')
    const { metrics } = await cdp.send('Performance.getMetrics')
    const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]))
    return { renderer: rendererBytes(), heap: m.JSHeapUsedSize, nodes: m.Nodes }
  } finally {
    await cdp.detach().catch(() => {})
  }
}

// HALVORA_UI_PROFILE=1: a CPU profile of the page while it scrolls; the functions that took the
// most time themselves, to see where a slow scroll goes.
async function startProfile(page) {
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Profiler.enable')
  await cdp.send('Profiler.setSamplingInterval', { interval: 500 })
  await cdp.send('Profiler.start')
  return cdp
}

async function stopProfile(cdp) {
  const { profile } = await cdp.send('Profiler.stop')
  await cdp.detach().catch(() => {})
  const interval = (profile.endTime - profile.startTime) / 1000 / Math.max(1, profile.samples.length)
  const self = new Map()
  for (const n of profile.nodes) {
    const f = n.callFrame
    const key = `${f.functionName || '(anonymous)'} ${path.basename(f.url || '')}:${f.lineNumber + 1}`
    self.set(key, (self.get(key) || 0) + (n.hitCount || 0) * interval)
  }
  return [...self.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, 12)
    .map(([k, ms]) => `${k} ${ms.toFixed(0)} ms`)
    .join('; ')
}

// A scroll's average frame: script and style + layout as the page measured them, the rest.
function frameSplit(s) {
  const frame = s.fps > 0 ? 1000 / s.fps : 0
  const rest = Math.max(0, frame - s.scriptPerFrame - s.layoutPerFrame)
  return `${frame.toFixed(1)} ms a frame: script ${s.scriptPerFrame.toFixed(1)}, style and layout ${s.layoutPerFrame.toFixed(1)}, the rest (painting) ${rest.toFixed(1)}`
}

const nextFrameText = (nav) =>
  nav.nextFrameMs == null
    ? '— (the task after the frame came before the next frame)'
    : `${nav.nextFrameMs.toFixed(0)} ms (the next frame began: the frame that first showed rows was painted)`

const fullText = (nav, screen) =>
  nav && nav.fullMs != null ? `${nav.fullMs.toFixed(0)} ms (${screen.full.what})` : `> ${NAV_LIMIT_MS} ms (${screen.full.what})`

const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`
const signed = (bytes) => (bytes < 0 ? '−' : '+') + mb(Math.abs(bytes))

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
    if (EXTRA_CSS) await page.addStyleTag({ content: EXTRA_CSS })
    // As a person would, click only once the frame has settled (its idle-time fetches are done).
    await page.waitForLoadState('networkidle', { timeout: 30000 }).catch(() => {})
    navStart = Date.now()
    const nav = await within(
      NAV_LIMIT_MS + 5000,
      page.evaluate(navigateInPage, { hash: screen.hash, rows, full: screen.full, limit: NAV_LIMIT_MS }),
      null,
    )
    out.firstRows = nav && !nav.error ? `${nav.ms.toFixed(0)} ms (${nav.rows} rows in the DOM)` : fmtMs(nav, NAV_LIMIT_MS)
    if (nav && !nav.error) out.rowsFrame = nextFrameText(nav)
    if (screen.full && nav && !nav.error) out.fullyDrawn = fullText(nav, screen)
    const navCalls = calls.filter((c) => !nav || nav.error || c.start <= Math.max(nav.ms, nav.fullMs || 0))
    if (nav && nav.longTasks) out.longTasks = nav.longTasks.join(', ') || 'none over 50 ms'
    if (nav && nav.lateFrames) out.lateFrames = nav.lateFrames.join(', ') || 'none over 50 ms'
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

    const top = await memory(page)
    const profiler = process.env.HALVORA_UI_PROFILE ? await startProfile(page) : null
    const s = await within(
      2 * SCROLL_LIMIT_MS + 30000,
      page.evaluate(scrollInPage, { rows, limit: SCROLL_LIMIT_MS, frames: SCROLL_FRAMES }),
      null,
    )
    out.scroll =
      s && !s.error
        ? `${s.fps.toFixed(1)} fps, longest frame ${s.worstFrame.toFixed(0)} ms, longest task ${s.longestTask.toFixed(0)} ms, ` +
          `reached ${(s.reached * 100).toFixed(0)} % of ${s.height} px in ${s.secs.toFixed(1)} s (${s.step} px a frame); ` +
          `last rows drawn ${s.lastRows == null ? 'never' : s.lastRows.toFixed(0) + ' ms'} after the end; ${frameSplit(s)}`
        : fmtMs(s, 2 * SCROLL_LIMIT_MS + 30000)
    if (profiler) out.profile = await stopProfile(profiler)
    const end = await memory(page)
    out.memory =
      `renderer ${mb(top.renderer)} at the top, ${mb(end.renderer)} after the scroll (${signed(end.renderer - top.renderer)}); ` +
      `JS heap ${mb(top.heap)} → ${mb(end.heap)}; DOM nodes ${top.nodes} → ${end.nodes}`
    return out
  } catch (e) {
    out.error = String(e.message || e)
    return out
  } finally {
    // A page whose main thread is still blocked is dropped without waiting for it.
    await within(5000, page.close({ runBeforeUnload: false }), null)
  }
}

// In the real window (the page script HALVORA_UI_BENCH names): signs in through the bridge and
// reloads, then for each screen the same measurements as in Chromium, except that the typed
// character is put in by script (an input event, not a key press) and the memory is the window's
// process tree as the window reads it from /proc. Each screen's figures go to the window's stderr.
async function windowDriver(cfg, navigateInPage, scrollInPage) {
  const post = (m) => window.webkit.messageHandlers.halvoraUi.postMessage(m)
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()))
  const painted = () =>
    new Promise((r) =>
      requestAnimationFrame(() => {
        const ch = new MessageChannel()
        ch.port1.onmessage = () => r()
        ch.port2.postMessage(0)
      }),
    )
  const pause = (ms) => new Promise((r) => setTimeout(r, ms))
  const until = async (ok, ms = 60000) => {
    const t = performance.now()
    while (!ok()) {
      if (performance.now() - t > ms) return false
      await frame()
    }
    return true
  }
  // The bridge calls from now on: when each was sent and answered (ms from the start) and the
  // size of its answer, by wrapping the message handler the bridge script looks up at each call.
  const traceCalls = () => {
    const handler = window.webkit.messageHandlers.halvora
    const send = handler.postMessage.bind(handler)
    const t0 = performance.now()
    const calls = []
    handler.postMessage = (text) => {
      const c = { op: String(text).slice(0, String(text).indexOf('\n')), start: performance.now() - t0 }
      calls.push(c)
      return Promise.resolve(send(text)).then((reply) => {
        c.end = performance.now() - t0
        c.bytes = typeof reply === 'string' ? reply.length : 0
        return reply
      })
    }
    return {
      stop: (until) => {
        delete handler.postMessage
        return calls.filter((c) => c.start <= until)
      },
    }
  }
  // The screens' "this month" is the benchmark's day; time keeps running.
  const RealDate = Date
  const offset = RealDate.parse(cfg.now.replace(' ', 'T')) - RealDate.now()
  window.Date = class extends RealDate {
    constructor(...args) {
      if (args.length === 0) super(RealDate.now() + offset)
      else super(...args)
    }
    static now() {
      return RealDate.now() + offset
    }
  }
  if (cfg.css) {
    const style = document.createElement('style')
    style.textContent = cfg.css
    document.head.appendChild(style)
  }
  // The bench takes a screenshot of the whole display while the page waits.
  const shot = async (name) => {
    if (!cfg.shots) return
    await post('line ' + JSON.stringify({ shot: name }))
    await pause(800)
  }
  try {
    await until(() => window.halvora && window.halvora.App)
    if (!sessionStorage.getItem('hvUiBench')) {
      await window.halvora.App.Login(cfg.user, cfg.password)
      sessionStorage.setItem('hvUiBench', '1')
      location.hash = '#/about'
      location.reload()
      return
    }
    for (const screen of cfg.screens) {
      location.hash = '#/about'
      await until(() => location.hash === '#/about' && document.querySelector('.page-title'))
      // As a person would, click once the frame has settled.
      await pause(1500)
      const out = { name: screen.name }
      const traced = traceCalls()
      out.nav = await navigateInPage({ hash: screen.hash, rows: screen.rows, full: screen.full, limit: cfg.navLimit })
      out.calls = traced.stop(out.nav ? Math.max(out.nav.ms, out.nav.fullMs || 0) : Infinity)
      if (out.nav) {
        const input = [...document.querySelectorAll('input[type="search"]')].find((el) => el.offsetParent !== null)
        if (input) {
          input.focus()
          const t0 = performance.now()
          input.value += '2'
          input.dispatchEvent(new Event('input', { bubbles: true }))
          await painted()
          out.keystroke = performance.now() - t0
          input.value = input.value.slice(0, -1)
          input.dispatchEvent(new Event('input', { bubbles: true }))
          await pause(1000)
        }
        await shot(screen.name + '-top')
        out.memTop = await post('memory')
        out.scroll = await scrollInPage({ rows: screen.rows, limit: cfg.scrollLimit, frames: cfg.frames })
        out.memEnd = await post('memory')
        await shot(screen.name + '-end')
        // The page cannot ask WebKit to collect its garbage: a second reading once it had time to.
        await pause(10000)
        out.memSettled = await post('memory')
      }
      await post('line ' + JSON.stringify(out))
    }
  } catch (e) {
    await post('line ' + JSON.stringify({ error: String((e && e.message) || e) }))
  }
  await post('done')
}

// A virtual display of our own (Xvfb picks the number); answers { child, display }.
function startXvfb() {
  return new Promise((resolve, reject) => {
    const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    })
    let out = ''
    child.stdio[3].setEncoding('utf8')
    child.stdio[3].on('data', (chunk) => {
      out += chunk
      if (out.includes('\n')) resolve({ child, display: ':' + out.trim() })
    })
    child.on('exit', (code) => reject(new Error(`Xvfb exited (${code})`)))
  })
}

async function windowMain(screens) {
  const source = await prepareData()
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'halvora-ui-window-'))
  // The program keeps its data beside itself.
  fs.copyFileSync(path.join(BUILD, 'halvora'), path.join(work, 'halvora'))
  fs.chmodSync(path.join(work, 'halvora'), 0o755)
  fs.mkdirSync(path.join(work, 'data'))
  fs.renameSync(path.join(source, 'halvora.db'), path.join(work, 'data', 'halvora.db'))
  fs.rmSync(source, { recursive: true, force: true })
  const cfg = {
    user: 'boss',
    password: PASSWORD,
    now: NOW,
    navLimit: NAV_LIMIT_MS,
    scrollLimit: SCROLL_LIMIT_MS,
    frames: SCROLL_FRAMES,
    css: EXTRA_CSS,
    shots: Boolean(SHOTS),
    screens: screens.map((s) => ({ name: s.name, hash: s.hash, rows: s.rows || ROWS, full: s.full })),
  }
  const script = path.join(work, 'ui-bench-page.js')
  fs.writeFileSync(script, `(${windowDriver})(${JSON.stringify(cfg)}, ${navigateInPage}, ${scrollInPage});\n`)
  const xvfb = await startXvfb()
  console.log(`UI benchmark in the real window (WebKitGTK under Xvfb ${xvfb.display}) on ${work}; page clock ${NOW}, the backend's clock is the real one`)
  const child = spawn(path.join(work, 'halvora'), [], {
    env: { ...process.env, DISPLAY: xvfb.display, HALVORA_UI_BENCH: script, NO_AT_BRIDGE: '1', WEBKIT_DISABLE_DMABUF_RENDERER: DMABUF ? '0' : '1' },
    stdio: ['ignore', 'ignore', 'pipe'],
  })
  const limit = setTimeout(() => child.kill('SIGKILL'), screens.length * (NAV_LIMIT_MS + 3 * SCROLL_LIMIT_MS) + 60000)
  let buf = ''
  child.stderr.setEncoding('utf8')
  child.stderr.on('data', (chunk) => {
    buf += chunk
    let i
    while ((i = buf.indexOf('\n')) >= 0) {
      const line = buf.slice(0, i)
      buf = buf.slice(i + 1)
      const m = /^ui-bench: (.*)$/.exec(line)
      if (m) printWindowScreen(screens, m[1], xvfb.display)
    }
  })
  await new Promise((resolve) => child.on('exit', resolve))
  clearTimeout(limit)
  xvfb.child.kill('SIGKILL')
  fs.rmSync(work, { recursive: true, force: true })
}

function printWindowScreen(screens, text, display) {
  let r
  try {
    r = JSON.parse(text)
  } catch {
    return console.log(`  ${text}`)
  }
  if (r.error) return console.log(`  failed: ${r.error}`)
  if (r.shot) {
    fs.mkdirSync(SHOTS, { recursive: true })
    const file = path.join(SHOTS, `${r.shot}.png`)
    try {
      execFileSync('import', ['-display', display, '-window', 'root', file])
      console.log(`  screenshot ${file}`)
    } catch (e) {
      console.log(`  screenshot failed: ${e.message}`)
    }
    return
  }
  const screen = screens.find((s) => s.name === r.name)
  console.log(`\n${r.name} (${screen ? screen.title : ''}) — real window`)
  if (!r.nav) return console.log(`  firstRows  > ${NAV_LIMIT_MS} ms`)
  console.log(`  firstRows  ${r.nav.ms.toFixed(0)} ms (${r.nav.rows} rows in the DOM)`)
  console.log(`  rowsFrame  ${nextFrameText(r.nav)}`)
  if (screen && screen.full) console.log(`  fullyDrawn ${fullText(r.nav, screen)}`)
  if (r.nav.lateFrames) console.log(`  lateFrames ${r.nav.lateFrames.join(', ') || 'none over 50 ms'} (frame start+gap, ms)`)
  if (r.calls) {
    const calls = r.calls.map((c) => `${c.op} ${c.start.toFixed(0)}–${c.end == null ? '…' : c.end.toFixed(0)} ms ${((c.bytes || 0) / 1024).toFixed(0)}k chars`)
    console.log(`  calls      ${calls.join(', ') || '—'}`)
  }
  console.log(`  keystroke  ${r.keystroke == null ? '— (no search box)' : r.keystroke.toFixed(0) + ' ms (input event by script)'}`)
  const s = r.scroll
  console.log(
    `  scroll     ${s.fps.toFixed(1)} fps, longest frame ${s.worstFrame.toFixed(0)} ms, ` +
      `reached ${(s.reached * 100).toFixed(0)} % of ${s.height} px in ${s.secs.toFixed(1)} s (${s.step} px a frame); ` +
      `last rows drawn ${s.lastRows == null ? 'never' : s.lastRows.toFixed(0) + ' ms'} after the end`,
  )
  console.log(`  frame      ${frameSplit(s)}`)
  // "TREE WEB" in kilobytes: the window with its WebKit processes, and the web process alone.
  const [treeTop, webTop] = String(r.memTop).split(' ').map((v) => Number(v) * 1024)
  const [treeEnd, webEnd] = String(r.memEnd).split(' ').map((v) => Number(v) * 1024)
  const [treeSettled, webSettled] = String(r.memSettled).split(' ').map((v) => Number(v) * 1024)
  console.log(
    `  memory     web process ${mb(webTop)} at the top, ${mb(webEnd)} after the scroll (${signed(webEnd - webTop)}), ` +
      `${mb(webSettled)} 10 s later (${signed(webSettled - webTop)}); ` +
      `window with every WebKit process ${mb(treeTop)} → ${mb(treeEnd)} → ${mb(treeSettled)} (${signed(treeSettled - treeTop)})`,
  )
}

async function main() {
  const args = process.argv.slice(2)
  const wanted = args.filter((a) => !a.startsWith('--'))
  const screens = wanted.length ? SCREENS.filter((s) => wanted.includes(s.name)) : SCREENS
  if (args.includes('--window')) return windowMain(screens)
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
