// The page skeleton: element tree and initial state, z-order, rotation of the
// container, and the small helpers every other part uses.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { inReader, readerSession } from './helpers.mjs';

const { open } = readerSession();

const TOPBAR_BUTTONS = [
  // id, label, tooltip, disabled at load
  ['btnTone', '色调 · 纸白', '页面色调 (N)', false],
  ['btnTurnStyle', '翻页 · 平移', '切换翻页动画', false],
  ['btnSpread', '单页', '单页 / 双页对开 (D)', false],
  ['btnDirection', '从左到右', '阅读方向：从左到右 / 从右到左 (T)', true],
  ['btnRotate', '竖屏', '竖屏翻转 (R)', false],
  ['btnBookmarks', '书签', '书签 (B 收藏当前页)', true],
  ['btnOutline', '目录', '目录 (Esc 关闭)', true],
  ['btnJump', '跳转', '跳转页码 (Ctrl+G)', true],
  ['btnOverview', '总览', '页面总览 (G)', true],
  ['btnHighlights', '划线', '划线与笔记 (H)', true],
  ['btnZoomReset', '缩放 100%', '缩放 (Ctrl+= / Ctrl+−，W 适合宽度)', true],
  ['btnProperties', '属性', '文档属性 (I)', true],
  ['btnPrint', '打印', '打印 (Ctrl+P)', true],
  // Shown only when a narrow window has no room for every button.
  ['btnMore', '更多', '更多', false],
  ['btnOpen', '打开', '打开 PDF (Ctrl+O)', false],
];

describe('skeleton at load', () => {
  let page;
  let context;
  before(async () => {
    ({ page, context } = await open());
  });
  after(() => context.close());

  test('document head and script placement', async () => {
    const head = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name=viewport]')?.content,
      title: document.title,
      sheets: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
      last: document.body.lastElementChild.outerHTML,
    }));
    assert.deepEqual(head, {
      lang: 'zh-CN',
      charset: 'UTF-8',
      viewport: 'width=device-width, initial-scale=1.0',
      title: 'Velleaf',
      sheets: ['styles.css'],
      last: '<script type="module" src="app.js"></script>',
    });
  });

  test('top-bar buttons in order, with labels, tooltips and enabled state', async () => {
    const buttons = await page.$$eval('.topbar-right > button', (els) =>
      els.map((b) => [b.id, b.textContent, b.title, b.disabled]));
    assert.deepEqual(buttons, TOPBAR_BUTTONS);
    assert.ok(await page.$eval('#btnOpen', (b) => b.classList.contains('primary')));
  });

  test('every element of the tree, with its texts and initial classes', async () => {
    const tree = await page.evaluate(() => {
      const d = (id) => document.getElementById(id);
      const info = (id) => ({ tag: d(id).tagName.toLowerCase(), cls: d(id).className, text: d(id).textContent });
      return {
        viewportHoldsAll: [...document.body.children].map((e) => e.id),
        topbar: info('topbar'),
        left: [...document.querySelector('.topbar-left').children].map((e) => [e.className, e.textContent, e.id]),
        stage: [d('stage').tagName, d('pageHost').parentElement.id, d('pageHost').childElementCount],
        start: [...document.querySelector('#startScreen > .start-inner').children].map((e) => [e.tagName, e.className || e.id, e.id]),
        startTexts: ['.start-title', '.start-sub', '#btnStartOpen', '.start-hint', '.recent-title'].map((s) => document.querySelector(s).textContent),
        credit: document.querySelector('.start-credit').textContent.trim().length > 0,
        recentBox: info('recentBox').cls,
        recentList: d('recentList').childElementCount,
        noTooltips: ['btnStartOpen', 'btnOutlineClose', 'btnBookmarkClose'].map((id) => d(id).hasAttribute('title')),
        indicator: info('pageIndicator'),
        outline: [info('outlinePanel').tag, info('outlinePanel').cls, document.querySelector('#outlinePanel .outline-header').textContent.trim().replace(/\s+/g, ' '), d('outlineList').childElementCount],
        bookmarks: [info('bookmarkPanel').tag, info('bookmarkPanel').cls, document.querySelector('#bookmarkPanel .outline-header').textContent.trim().replace(/\s+/g, ' '), d('bookmarkList').childElementCount],
        hint: document.querySelector('.bookmark-hint').innerHTML,
        jump: [info('jumpBox').cls, document.querySelector('#jumpBox label').textContent, document.querySelector('#jumpBox label').control?.id, d('jumpInput').type, d('jumpInput').min, d('jumpInput').placeholder, d('jumpTotal').textContent],
        toast: info('toast'),
        dropMask: [info('dropMask').cls, info('dropMask').text],
        fileInput: [d('fileInput').type, d('fileInput').hidden, d('fileInput').accept, d('fileInput').parentElement.tagName],
      };
    });
    assert.deepEqual(tree, {
      viewportHoldsAll: ['viewport', 'fileInput', ''],
      topbar: { tag: 'header', cls: 'hidden-doc', text: tree.topbar.text },
      left: [['app-name', 'Velleaf', 'appName'], ['doc-title', '', 'docTitle']],
      stage: ['MAIN', 'stage', 0],
      start: [['H1', 'start-title', ''], ['P', 'start-sub', ''], ['P', 'start-opening closed', 'openingNote'], ['BUTTON', 'start-btn', 'btnStartOpen'], ['P', 'start-hint', ''], ['DIV', 'closed', 'recentBox'], ['P', 'start-credit', '']],
      startTexts: ['Velleaf', '安静地读一本 PDF', '打开 PDF', '拖入文件 · 200MB 以内 · Ctrl+O · R 竖屏 · D 双页 · U/M/L 局部放大 · B 书签', '最近打开'],
      credit: true,
      recentBox: 'closed',
      recentList: 0,
      noTooltips: [false, false, false],
      indicator: { tag: 'div', cls: 'fade-out', text: '' },
      outline: ['aside', 'closed', '目录 关闭', 0],
      bookmarks: ['aside', 'closed', '书签 关闭', 0],
      hint: '阅读时按 <b>B</b> 收藏 / 取消当前页',
      jump: ['closed', '跳转到', 'jumpInput', 'number', '1', '页码', ''],
      toast: { tag: 'div', cls: 'fade-out', text: '' },
      dropMask: ['closed', '松开以打开 PDF'],
      fileInput: ['file', true, 'application/pdf,.pdf', 'BODY'],
    });
  });

  test('the element module keeps a handle for each element the reader uses', async () => {
    const names = ['topbar', 'stage', 'pageHost', 'startScreen', 'pageIndicator', 'outlinePanel', 'outlineList',
      'bookmarkPanel', 'bookmarkList', 'jumpBox', 'jumpInput', 'jumpTotal', 'toast', 'dropMask', 'fileInput',
      'docTitle', 'recentBox', 'recentList'];
    const same = await inReader(page, (reader, names) => names.filter((n) => reader.dom[n] !== document.getElementById(n)), names);
    assert.deepEqual(same, []);
    assert.equal(await inReader(page, (reader) => reader.dom.$('nothing-here')), null);
  });

  test('with no document the bar stays in view and the start screen covers the stage', async () => {
    await page.mouse.move(550, 700);
    const state = await page.evaluate(() => {
      const hit = (x, y) => document.elementFromPoint(x, y);
      const ind = document.getElementById('pageIndicator').getBoundingClientRect();
      return {
        barTop: document.getElementById('topbar').getBoundingClientRect().top,
        onIndicator: hit(ind.left + ind.width / 2, ind.top + ind.height / 2)?.closest('#startScreen') !== null,
        onStage: hit(550, 400)?.closest('#startScreen') !== null,
        onBar: hit(1000, 20)?.closest('#topbar') !== null,
        disabledOpacity: getComputedStyle(document.getElementById('btnJump')).opacity,
      };
    });
    assert.deepEqual(state, { barTop: 0, onIndicator: true, onStage: true, onBar: true, disabledOpacity: '0.4' });
  });

  test('closed panels lie wholly outside the window, borders included', async () => {
    const rects = await page.evaluate(() => ['outlinePanel', 'bookmarkPanel'].map((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return { left: r.left, right: r.right };
    }));
    // Transitions run from the closed state at load, so the panels start there.
    assert.ok(rects[0].right < 0, `outline panel right edge at ${rects[0].right}`);
    assert.ok(rects[1].left > 1100, `bookmark panel left edge at ${rects[1].left}`);
  });
});

describe('z-order and the bar hot zone', () => {
  test('once a document is open, the top 8 px belong to the slid-away bar; the toast lies above panels', async () => {
    const { page, context } = await open();
    try {
      await page.evaluate(() => {
        document.getElementById('topbar').classList.remove('hidden-doc');
        document.getElementById('startScreen').classList.add('closed');
        document.getElementById('outlinePanel').classList.remove('closed');
        document.getElementById('outlinePanel').style.transition = 'none';
        document.getElementById('topbar').style.transition = 'none';
      });
      const hits = await page.evaluate(() => {
        const at = (x, y) => document.elementFromPoint(x, y);
        const toast = document.getElementById('toast');
        toast.textContent = 'x'.repeat(200);
        toast.classList.remove('fade-out');
        const t = toast.getBoundingClientRect();
        return {
          hot: at(600, 4)?.id,
          below: at(600, 12)?.id,
          // The start screen, once closed, takes no pointer input.
          closedStart: at(600, 400)?.id,
          // The toast never takes the pointer, so a point on it lands on what is beneath.
          toastPoint: at(t.left + 5, t.top + 5)?.closest('#outlinePanel, #stage')?.id,
        };
      });
      assert.deepEqual(hits, { hot: 'topbar', below: 'stage', closedStart: 'stage', toastPoint: 'outlinePanel' });
      const order = await page.evaluate(() => Object.fromEntries(
        ['pageIndicator', 'startScreen', 'topbar', 'outlinePanel', 'bookmarkPanel', 'jumpBox', 'toast', 'dropMask']
          .map((id) => [id, getComputedStyle(document.getElementById(id)).zIndex])));
      assert.deepEqual(order, {
        pageIndicator: '30', startScreen: '40', topbar: '50', outlinePanel: '60', bookmarkPanel: '60',
        jumpBox: '70', toast: '80', dropMask: '90',
      });
    } finally {
      await context.close();
    }
  });
});

describe('portrait rotation classes turn the whole interface', () => {
  // Window 1100 x 800: rotated, the container is 800 wide and 1100 high.
  const CASES = [
    // class, where the bar lies, where the outline panel lies
    ['rot90', { x: 1100 - 46, y: 0, w: 46, h: 800 }, { x: 0, y: 0, w: 1100, h: 300 }],
    ['rot270', { x: 0, y: 0, w: 46, h: 800 }, { x: 0, y: 800 - 300, w: 1100, h: 300 }],
  ];
  for (const [cls, bar, panel] of CASES) {
    test(`${cls}: bar and outline panel`, async () => {
      const { page, context } = await open();
      try {
        const rects = await page.evaluate((cls) => {
          document.body.classList.add(cls);
          const p = document.getElementById('outlinePanel');
          p.style.transition = 'none';
          p.classList.remove('closed');
          const r = (id) => {
            const b = document.getElementById(id).getBoundingClientRect();
            return { x: Math.round(b.x), y: Math.round(b.y), w: Math.round(b.width), h: Math.round(b.height) };
          };
          return { bar: r('topbar'), panel: r('outlinePanel'), stage: [document.getElementById('stage').clientWidth, document.getElementById('stage').clientHeight] };
        }, cls);
        assert.deepEqual(rects, { bar, panel, stage: [800, 1100] });
      } finally {
        await context.close();
      }
    });
  }
});

describe('showToast', () => {
  let page;
  let context;
  before(async () => {
    ({ page, context } = await open({ clock: 'paused' }));
  });
  after(() => context.close());

  const visible = () => page.evaluate(() => {
    const t = document.getElementById('toast');
    return t.classList.contains('fade-out') ? null : t.textContent;
  });

  test('a second message replaces the first at once and hides 2600 ms after it', async () => {
    await inReader(page, (reader) => reader.ui.showToast('第一条'));
    await page.clock.runFor(1000);
    await inReader(page, (reader) => reader.ui.showToast('第二条'));
    assert.equal(await visible(), '第二条');
    await page.clock.runFor(2599);
    assert.equal(await visible(), '第二条');
    await page.clock.runFor(1);
    assert.equal(await visible(), null);
  });

  test('a long message followed by a default one hides on the later call\'s time', async () => {
    await inReader(page, (reader) => reader.ui.showToast('长消息', 3200));
    await page.clock.runFor(1000);
    await inReader(page, (reader) => reader.ui.showToast('短消息'));
    await page.clock.runFor(2599);
    assert.equal(await visible(), '短消息');
    await page.clock.runFor(1);
    assert.equal(await visible(), null);
  });

  test('the text is never read as markup', async () => {
    await inReader(page, (reader) => reader.ui.showToast('<b>粗</b>'));
    const t = await page.$eval('#toast', (el) => [el.textContent, el.childElementCount]);
    assert.deepEqual(t, ['<b>粗</b>', 0]);
  });
});

describe('turnDurationMs', () => {
  const CASES = [
    ['the style sheet value', null, 300],
    ['a changed token', '450ms', 450],
    ['white space before the number', '  120ms', 120],
    ['no leading number', 'fast', 300],
  ];
  test('reads --turn-ms afresh at every call', async () => {
    const { page, context } = await open();
    try {
      for (const [name, value, expected] of CASES) {
        const got = await inReader(page, (reader, value) => {
          if (value !== null) document.documentElement.style.setProperty('--turn-ms', value);
          return reader.ui.turnDurationMs();
        }, value);
        assert.equal(got, expected, name);
      }
    } finally {
      await context.close();
    }
  });
});
