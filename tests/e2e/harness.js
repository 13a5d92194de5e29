// Browser-test harness: one devserver on a fresh data folder plus one headless Chromium.
//
//   const { startHarness } = require('./harness.js')
//   let h
//   before(async () => { h = await startHarness() })
//   after(() => h?.close())
//   ... const page = await h.newPage(); await page.goto(h.url('/orders'))
//
// Environment: HALVORA_DEVSERVER (the devserver binary), HALVORA_CHROMIUM (optional browser path),
// HALVORA_ARTIFACTS (screenshot folder), HALVORA_TRACES (trace folder; startHarness({ traces })
// overrides it).
//
// Every test (and subtest) of a file that uses the harness is traced; the Playwright trace of a
// test that fails is kept as <traces>/<file>_<test>.zip (open it with `npx playwright-core
// show-trace` in frontend/), the traces of passing tests are dropped. The first test's trace
// includes the file's setup.
'use strict'

const { spawn } = require('node:child_process')
const nodeTest = require('node:test')
const fs = require('node:fs')
const os = require('node:os')
const path = require('node:path')

const { chromium } = require(path.resolve(__dirname, '../../frontend/node_modules/playwright-core'))

// The repository's own build folder, wherever the checkout lives.
const DEFAULT_DEVSERVER = path.resolve(__dirname, '../../build/halvora-devserver')
const DEFAULT_ARTIFACTS = '/tmp/halvora-artifacts'
const DEFAULT_TRACES = path.resolve(__dirname, '../../build/e2e-traces')
const STARTUP_LIMIT_MS = 30000
const BROWSER_ARGS = [
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name)
      try {
        fs.accessSync(candidate, fs.constants.X_OK)
        return candidate
      } catch {
        /* keep looking */
      }
    }
  }
  return null
}

function chromiumPath() {
  const found = process.env.HALVORA_CHROMIUM || findOnPath(['chromium', 'chromium-browser', 'google-chrome'])
  if (!found) throw new Error('no Chromium on PATH (install Debian\'s chromium or set HALVORA_CHROMIUM)')
  return found
}

// Starts the devserver and resolves with its base address once it prints the listening line.
function startDevserver(binary, dataDir, extraArgs = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--data-dir', dataDir, '--port', '0', ...extraArgs], { stdio: ['ignore', 'pipe', 'pipe'] })
    let stdout = ''
    let stderr = ''
    let settled = false
    const fail = (why) => {
      if (settled) return
      settled = true
      clearTimeout(limit)
      child.kill('SIGKILL')
      reject(new Error(`${why}\nstdout:\n${stdout}\nstderr:\n${stderr}`))
    }
    const limit = setTimeout(() => fail(`devserver printed no listening line within ${STARTUP_LIMIT_MS} ms`), STARTUP_LIMIT_MS)
    child.stdout.setEncoding('utf8')
    child.stderr.setEncoding('utf8')
    child.stdout.on('data', (chunk) => {
      stdout += chunk
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+\/)/.exec(stdout)
      if (m && !settled) {
        settled = true
        clearTimeout(limit)
        resolve({ child, baseUrl: m[1], stderr: () => stderr })
      }
    })
    child.stderr.on('data', (chunk) => {
      stderr += chunk
    })
    child.on('error', (err) => fail(`cannot start devserver ${binary}: ${err.message}`))
    child.on('exit', (code, signal) => fail(`devserver exited early (code ${code}, signal ${signal})`))
  })
}

// The harnesses of this test file that are open, each tracing its browser context.
const tracers = new Set()

// Keeps one trace chunk running for the innermost test: a subtest's start drops what its parent
// recorded so far, its end resumes recording for the parent.
function traceTests(context, folder) {
  const running = [] // names of the tests under way, outermost first
  let setupChunk = true // tracing.start() opened a chunk that holds the setup
  const fileName = path.basename(require.main?.filename || process.argv[1] || 'e2e').replace(/(\.test)?\.js$/, '')
  const safe = (text) => text.replace(/[\\/:*?"<>|\s]+/g, '_')
  const zipFor = (names) => path.join(folder, safe(`${fileName} ${names.join(' - ')}`) + '.zip')
  // Traces kept by an earlier run of this file would pass for failures of this one.
  for (const old of fs.existsSync(folder) ? fs.readdirSync(folder) : []) {
    if (old.startsWith(safe(fileName + ' ')) && old.endsWith('.zip')) fs.rmSync(path.join(folder, old), { force: true })
  }
  return {
    async begin(name) {
      running.push(name)
      if (setupChunk) setupChunk = false
      else await context.tracing.startChunk({ title: running.join(' - ') })
    },
    async end(passed) {
      const file = zipFor(running)
      try {
        if (passed) {
          await context.tracing.stopChunk()
        } else {
          fs.mkdirSync(folder, { recursive: true })
          await context.tracing.stopChunk({ path: file })
        }
      } finally {
        running.pop()
      }
      if (running.length > 0) await context.tracing.startChunk({ title: running.join(' - ') })
    },
  }
}

// A trace that cannot be recorded (the browser is gone) is reported, never a test's own failure.
async function eachTracer(step) {
  for (const tracer of tracers) {
    try {
      await step(tracer)
    } catch (err) {
      process.stderr.write(`trace not recorded: ${err.message}\n`)
    }
  }
}
nodeTest.beforeEach((t) => eachTracer((tracer) => tracer.begin(t.name)))
nodeTest.afterEach((t) => eachTracer((tracer) => tracer.end(t.passed)))

function waitForExit(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve()
  return new Promise((resolve) => child.once('exit', () => resolve()))
}

async function startHarness(options = {}) {
  const binary = options.devserver || process.env.HALVORA_DEVSERVER || DEFAULT_DEVSERVER
  const artifacts = process.env.HALVORA_ARTIFACTS || DEFAULT_ARTIFACTS
  const traces = options.traces || process.env.HALVORA_TRACES || DEFAULT_TRACES
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvora-e2e-'))

  let server
  try {
    // options.devserverArgs: more of the devserver's options, e.g. ['--connection-file', FILE].
    server = await startDevserver(binary, dataDir, options.devserverArgs)
  } catch (err) {
    fs.rmSync(dataDir, { recursive: true, force: true })
    throw err
  }
  // A test run that dies must not leave the server behind.
  const killOnExit = () => server.child.kill('SIGKILL')
  process.once('exit', killOnExit)

  let browser
  try {
    browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: BROWSER_ARGS })
  } catch (err) {
    server.child.kill('SIGKILL')
    fs.rmSync(dataDir, { recursive: true, force: true })
    throw err
  }
  const context = await browser.newContext({
    viewport: options.viewport || { width: 1360, height: 860 },
    locale: 'zh-CN',
  })
  await context.tracing.start({ screenshots: true, snapshots: true, title: 'setup' })
  const tracer = traceTests(context, traces)
  tracers.add(tracer)

  // Counts, per page load, the bridge answers the page has acted on. A response seen by the browser
  // is not yet handled by the screen: `handled` moves one task after the answer's text was read, when
  // the screen's own continuation (and Vue's re-render) has run; `received` moves at once, so a count
  // taken before an action never includes an answer still being handled. `pending` stays above zero
  // while a chain of calls goes on, because each next call starts before the answer before it is
  // counted as handled.
  await context.addInitScript(() => {
    const calls = { received: Object.create(null), handled: Object.create(null), pending: 0 }
    Object.defineProperty(window, '__bridgeCalls', { value: calls })
    const realFetch = window.fetch.bind(window)
    window.fetch = function (input, init) {
      const answer = realFetch(input, init)
      const m = /\/bridge\/([^/?#]+)$/.exec(typeof input === 'string' ? input : (input?.url ?? ''))
      if (!m) return answer
      const op = decodeURIComponent(m[1])
      calls.pending += 1
      const count = () => {
        calls.received[op] = (calls.received[op] || 0) + 1
        setTimeout(() => {
          calls.handled[op] = (calls.handled[op] || 0) + 1
          calls.pending -= 1
        }, 0)
      }
      return answer.then(
        (res) => {
          const text = res.text.bind(res)
          res.text = () => text().finally(count)
          return res
        },
        (err) => {
          count()
          throw err
        },
      )
    }
  })

  const baseUrl = server.baseUrl

  async function request(method, route, body) {
    const res = await fetch(baseUrl + route, {
      method,
      headers: body === undefined ? undefined : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const text = await res.text()
    if (!res.ok) throw new Error(`${method} ${route}: HTTP ${res.status} ${text}`)
    return text ? JSON.parse(text) : null
  }

  const h = {
    baseUrl,
    dataDir,
    browser,
    context,
    /** Errors thrown by page scripts, collected from every page opened through newPage(). */
    pageErrors: [],

    /** The app address for a route path, e.g. url('/orders/5') → http://127.0.0.1:PORT/#/orders/5. */
    url(route = '/') {
      return baseUrl + '#' + route
    },

    async newPage() {
      const page = await context.newPage()
      page.on('pageerror', (err) => h.pageErrors.push(err))
      return page
    },

    /** Calls a backend operation as the page would; resolves with its result, rejects with its error text. */
    async bridge(op, ...args) {
      const answer = await request('POST', 'bridge/' + encodeURIComponent(op), args)
      if (answer && typeof answer === 'object' && 'error' in answer) throw new Error(answer.error)
      return answer ? answer.result : undefined
    },

    /** Calls an operation answering { ok, message, id } that must succeed; resolves with the id. */
    async saved(op, ...args) {
      const res = await h.bridge(op, ...args)
      if (!res || res.ok !== true) throw new Error(`${op}: ${res ? res.message : 'no answer'}`)
      return res.id
    },

    /** Resolves once the page, since it was loaded, has acted on `times` answers to `op`. */
    /**
     * Chooses in a type-ahead picker (`picker`: a locator of its .record-picker) the first match
     * whose label contains `label`, after typing `typed` into its search box.
     */
    async pick(picker, typed, label) {
      await picker.locator('input.picker-search').fill(typed)
      const option = picker.locator('.picker-option', { hasText: label }).first()
      await option.click()
      await picker.locator('.picker-list').waitFor({ state: 'detached' })
    },

    /**
     * Chooses `key` (YYYY-MM, or '' for "全部月份") in a month picker (`picker`: a locator of its
     * .month-picker) through its panel, stepping the panel's year as a person would.
     */
    async pickMonth(picker, key) {
      await picker.locator('.mp-field').click()
      const panel = picker.locator('.mp-panel')
      if (key === '') {
        await panel.getByRole('button', { name: '全部月份' }).click()
      } else {
        const want = Number(key.slice(0, 4))
        for (;;) {
          const shown = Number((await panel.locator('.mp-year').innerText()).replace(/\D/g, ''))
          if (shown === want) break
          await panel.getByRole('button', { name: shown > want ? '上一年' : '下一年' }).click()
        }
        await panel.locator(`.mp-month[data-month="${key}"]`).click()
      }
      await panel.waitFor({ state: 'detached' })
    },

    /** Holds every answer to `op` on `page` until the returned release() is called. */
    async hold(page, op) {
      let release
      const held = new Promise((resolve) => (release = resolve))
      const handled = []
      await page.route(`**/bridge/${op}`, (route) => {
        const done = held.then(() => route.continue())
        handled.push(done)
        return done
      })
      return async () => {
        release()
        await Promise.all(handled)
        await page.unroute(`**/bridge/${op}`)
      }
    },

    answered(page, op, times = 1) {
      return page.waitForFunction(([name, n]) => (window.__bridgeCalls?.handled[name] ?? 0) >= n, [op, times])
    },

    /** Runs `action` (which must not load a new page) and resolves once the page has acted on the next answer to `op`. */
    async afterAnswer(page, op, action) {
      const before = await page.evaluate((name) => window.__bridgeCalls?.received[name] ?? 0, op)
      await action()
      await h.answered(page, op, before + 1)
    },

    /** Resolves once the page has no backend call outstanding and has acted on every answer. */
    idle(page) {
      return page.waitForFunction(() => window.__bridgeCalls?.pending === 0)
    },

    /** Fixes the backend clock ("YYYY-MM-DD hh:mm:ss"); an empty text returns to the real clock. */
    setClock(now) {
      return request('POST', 'test/clock', { now })
    },

    /** Runs the window's automatic-backup hook: 'start' or 'close'. */
    autoBackup(at) {
      return request('POST', 'test/auto-backup', { at })
    },

    /** Queues the answer of the next native dialog: { path }, { cancel: true } or { fail: text }. */
    queueDialog(answer) {
      return request('POST', 'test/dialog', answer)
    },

    /** The dialogs shown so far (kind, title, default name, filters). */
    dialogs() {
      return request('GET', 'test/dialogs')
    },

    /** The paths OpenPath was asked to open. */
    opened() {
      return request('GET', 'test/opened')
    },

    /** The documents sent to the printer so far (title, kind, pages). */
    printed() {
      return request('GET', 'test/printed')
    },

    /**
     * Makes sure the first administrator exists (through the backend) and signs in through the
     * sign-in screen, ending on `landing` (default /dashboard). Resolves with the credentials.
     */
    async createAdminAndLogin(page, account = {}) {
      const { username = 'admin', password = 'admin123', displayName = '店铺老板', landing = '/dashboard' } = account
      const created = await h.bridge('CreateAdmin', username, password, displayName)
      if (!created.ok && created.message !== '管理员账号已存在，请直接登录') {
        throw new Error('CreateAdmin failed: ' + created.message)
      }
      await h.loginThroughUi(page, username, password, landing)
      return { username, password, displayName }
    },

    /** Signs in on the sign-in screen and waits for the frame at `landing`. */
    async loginThroughUi(page, username, password, landing = '/dashboard') {
      await page.goto(h.url('/login?redirect=' + encodeURIComponent(landing)))
      await page.locator('.auth-card input[name=username]').fill(username)
      await page.locator('.auth-card input[name=password]').fill(password)
      await page.locator('.auth-card button[type=submit]').click()
      await page.waitForURL((u) => u.hash === '#' + landing)
      await page.locator('.shell').waitFor()
    },

    /** Saves a full-page screenshot under $HALVORA_ARTIFACTS and resolves with its path. */
    async screenshot(page, name) {
      fs.mkdirSync(artifacts, { recursive: true })
      const file = path.join(artifacts, String(name).replace(/[^\w.-]+/g, '_') + '.png')
      await page.screenshot({ path: file, fullPage: true })
      return file
    },

    /** The devserver's standard error so far, for failure messages. */
    serverLog() {
      return server.stderr()
    },

    async close() {
      tracers.delete(tracer)
      try {
        await browser.close()
      } catch {
        /* already gone */
      }
      const exited = waitForExit(server.child)
      server.child.kill('SIGTERM')
      // A server that ignores the polite request is ended after a grace period.
      const force = setTimeout(() => server.child.kill('SIGKILL'), 5000)
      await exited
      clearTimeout(force)
      process.removeListener('exit', killOnExit)
      fs.rmSync(dataDir, { recursive: true, force: true })
    },
  }
  return h
}

module.exports = { startHarness }
