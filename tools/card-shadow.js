#!/usr/bin/env node
// Draws the cards' soft shadow (--shadow in app.css) once into frontend/src/assets/card-shadow.png,
// which app.css lays around every card as a nine-slice border image. A blurred box-shadow is
// blurred again whenever anything inside its card is repainted, and the window paints on the
// processor under a virtual display: a scrolling list in a card then spent most of each frame
// blurring the card's shadow. Run this again (and commit the picture) when --shadow changes.
//
//   node tools/card-shadow.js
//
// The picture holds the shadow of a 64 × 64 px card with the cards' corner radius, 18 px of shadow
// around it, drawn at twice the size for sharp screens; the card itself is left transparent.
// Each shadow of --shadow is drawn opaque by Debian's Chromium and given its own opacity
// afterwards (ImageMagick), so that the faint edges keep their colour instead of rounding to black.
'use strict'

const { execFileSync } = require('node:child_process')
const fs = require('node:fs')
const os = require('node:os')
const path = require('node:path')

const ROOT = path.resolve(__dirname, '..')
const { chromium } = require(path.join(ROOT, 'frontend/node_modules/playwright-core'))
const CSS = fs.readFileSync(path.join(ROOT, 'frontend/src/styles/app.css'), 'utf8')
const OUT = path.join(ROOT, 'frontend/src/assets/card-shadow.png')
// Must match the border image's slice, width and outset in app.css.
const CARD = 64
const OUTSET = 18
const SCALE = 2

function variable(name) {
  const m = new RegExp(`${name}:\\s*([^;]+);`).exec(CSS)
  if (!m) throw new Error(`${name} not found in app.css`)
  return m[1].trim()
}

// "0 1px 2px rgba(29, 33, 41, 0.04), …" → [{ geometry: '0 1px 2px', rgb: '29, 33, 41', alpha: 0.04 }, …]
function shadows(text) {
  const out = []
  const re = /([^,(]+?)\s*rgba\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*([\d.]+)\s*\)/g
  for (let m; (m = re.exec(text)); ) out.push({ geometry: m[1].trim(), rgb: `${m[2]}, ${m[3]}, ${m[4]}`, alpha: Number(m[5]) })
  if (!out.length) throw new Error(`cannot read the shadows of "${text}"`)
  return out
}

function chromiumPath() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name)
      if (fs.existsSync(p)) return p
    }
  }
  throw new Error("no Chromium on PATH (install Debian's chromium)")
}

async function main() {
  const radius = variable('--radius')
  const list = shadows(variable('--shadow'))
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'card-shadow-'))
  const size = CARD + 2 * OUTSET
  const browser = await chromium.launch({ executablePath: chromiumPath(), args: ['--disable-gpu'] })
  try {
    const page = await browser.newPage({ viewport: { width: size, height: size }, deviceScaleFactor: SCALE })
    const layers = []
    for (const [i, s] of list.entries()) {
      await page.setContent(
        `<body style="margin:0;background:transparent"><div style="position:absolute;left:${OUTSET}px;top:${OUTSET}px;` +
          `width:${CARD}px;height:${CARD}px;border-radius:${radius};box-shadow:${s.geometry} rgb(${s.rgb})"></div></body>`,
      )
      const file = path.join(work, `shadow-${i}.png`)
      await page.screenshot({ path: file, omitBackground: true, clip: { x: 0, y: 0, width: size, height: size } })
      // The shadow's own colour everywhere, its coverage scaled by its opacity.
      execFileSync('convert', [file, '-fill', `rgb(${s.rgb})`, '-colorize', '100', '-channel', 'A', '-evaluate', 'multiply', String(s.alpha), '+channel', file])
      layers.push(file)
    }
    // The first shadow of the list lies on top, as in CSS.
    const args = [layers.at(-1)]
    for (const file of layers.slice(0, -1).reverse()) args.push(file, '-composite')
    execFileSync('convert', [...args, '-strip', `PNG32:${OUT}`])
  } finally {
    await browser.close()
    fs.rmSync(work, { recursive: true, force: true })
  }
  console.log(`card shadow written to ${path.relative(ROOT, OUT)} (${size * SCALE} × ${size * SCALE} px)`)
}

main().catch((e) => {
  console.error(e)
  process.exit(1)
})
