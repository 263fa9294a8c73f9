// Draws the page of the line from the figures that Morvelt wrote into it,
// and writes what it drew into #drawn, for a reader without eyes (and the
// tests) to read back.
(function () {
  'use strict';
  const errors = document.getElementById('errors');
  window.addEventListener('error', function (event) {
    errors.textContent += 'Ошибка страницы: ' + event.message + '\n';
  });

  const figures = JSON.parse(document.getElementById('figures').textContent);
  const number = new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 1 });
  const shown = function (value, unit) { return value === null ? '—' : number.format(value) + (unit || ''); };
  const colours = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#17becf', '#8c564b', '#e377c2'];

  function element(name, text, className) {
    const made = document.createElement(name);
    if (text !== undefined) made.textContent = text;
    if (className) made.className = className;
    return made;
  }

  function table(into, headers, rows, numeric) {
    const target = document.getElementById(into);
    if (rows.length === 0) {
      target.appendChild(element('p', 'Нет.', 'none'));
      return;
    }
    const made = element('table');
    const head = element('tr');
    headers.forEach(function (h) { head.appendChild(element('th', h)); });
    made.appendChild(head);
    rows.forEach(function (row) {
      const line = element('tr');
      row.forEach(function (cell, i) { line.appendChild(element('td', String(cell), numeric[i] ? 'n' : '')); });
      made.appendChild(line);
    });
    target.appendChild(made);
  }

  document.getElementById('range').textContent =
    (figures.from ? 'С ' + figures.from + ' по ' + figures.until : 'Нажатий нет') +
    (figures.folder ? ', папка ' + figures.folder : '') +
    (figures.target === null ? '' : '; цель ' + shown(figures.target, ' %'));
  const totals = figures.totals;
  [['Нажатий (без отказов)', shown(totals.presses)], ['Плат', shown(totals.boards)],
   ['С первого раза', shown(totals.firstPass, ' %')], ['Итоговый выход', shown(totals.final, ' %')],
   ['«Готово»', shown(totals.done)], ['Отказов до запуска', shown(totals.refusals)]].forEach(function (tile) {
    const box = element('div', undefined, 'total');
    box.appendChild(element('b', tile[1]));
    box.appendChild(document.createTextNode(tile[0]));
    document.getElementById('totals').appendChild(box);
  });

  Chart.defaults.animation = false;
  Chart.defaults.maintainAspectRatio = false;
  Chart.defaults.font.family = '"DejaVu Sans", "Segoe UI", sans-serif';
  const charts = {};

  function yieldChart(id, measure) {
    const datasets = figures.hours.benches.map(function (bench, i) {
      return { label: bench.name, data: bench[measure], borderColor: colours[i % colours.length],
               backgroundColor: colours[i % colours.length], spanGaps: true, tension: 0.1 };
    });
    if (figures.target !== null)
      datasets.push({ label: 'Цель ' + shown(figures.target, ' %'), borderColor: '#444', borderDash: [6, 4],
                      pointRadius: 0, borderWidth: 1.5,
                      data: figures.hours.labels.map(function () { return figures.target; }) });
    charts[id] = new Chart(document.getElementById(id), {
      type: 'line',
      data: { labels: figures.hours.labels, datasets: datasets },
      options: { scales: { y: { min: 0, max: 100, title: { display: true, text: '% плат' } } },
                 plugins: { tooltip: { callbacks: { label: function (c) {
                   return c.dataset.label + ': ' + shown(c.parsed.y, ' %'); } } } } }
    });
  }
  yieldChart('firstPassChart', 'firstPass');
  yieldChart('finalChart', 'final');

  let sofar = 0;
  const failed = figures.failures.reduce(function (sum, c) { return sum + c.presses; }, 0);
  charts.causesChart = new Chart(document.getElementById('causesChart'), {
    data: {
      labels: figures.failures.map(function (c) { return c.cause; }),
      datasets: [
        { type: 'bar', label: 'Нажатий', data: figures.failures.map(function (c) { return c.presses; }),
          backgroundColor: '#d62728', yAxisID: 'y', order: 2 },
        { type: 'line', label: 'Накопленная доля, %', yAxisID: 'share', borderColor: '#444', order: 1, clip: false,
          data: figures.failures.map(function (c) {
            sofar += c.presses;
            return Math.round(1000 * sofar / failed) / 10;
          }) }
      ]
    },
    options: { scales: { y: { beginAtZero: true, ticks: { precision: 0 }, title: { display: true, text: 'нажатий' } },
                         share: { position: 'right', min: 0, max: 100, grid: { drawOnChartArea: false },
                                  title: { display: true, text: '%' } } } }
  });
  table('refusals', ['Причина', 'Отказов'], figures.refusals.map(function (c) { return [c.cause, c.presses]; }),
        [false, true]);

  charts.attemptsChart = new Chart(document.getElementById('attemptsChart'), {
    type: 'bar',
    data: { labels: figures.attempts.map(function (a) { return String(a.attempts); }),
            datasets: [{ label: 'Плат', data: figures.attempts.map(function (a) { return a.boards; }),
                         backgroundColor: '#1f77b4' }] },
    options: { scales: { x: { title: { display: true, text: 'попыток' } },
                         y: { beginAtZero: true, ticks: { precision: 0 }, title: { display: true, text: 'плат' } } } }
  });

  charts.timesChart = new Chart(document.getElementById('timesChart'), {
    type: 'bar',
    data: { labels: figures.times.map(function (t) { return t.bench + ' · ' + t.firmware; }),
            datasets: [
              { label: 'Медиана, с', backgroundColor: '#2ca02c',
                data: figures.times.map(function (t) { return t.medianMs / 1000; }) },
              { label: '90-й процентиль, с', backgroundColor: '#ff7f0e',
                data: figures.times.map(function (t) { return t.p90Ms / 1000; }) }] },
    options: { scales: { y: { beginAtZero: true, title: { display: true, text: 'секунд' } } } }
  });

  table('undone', ['Плата', 'Серия', 'Попыток', 'Последняя', 'Чем кончилась', 'Стенд'],
        figures.undone.map(function (b) { return [b.board, b.series, b.attempts, b.last, b.outcome, b.bench]; }),
        [false, false, true, false, false, false]);

  // Whether anything was drawn on a canvas at all.
  function painted(canvas) {
    if (canvas.width === 0 || canvas.height === 0) return false;
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    for (let i = 3; i < pixels.length; i += 4)
      if (pixels[i] !== 0) return true;
    return false;
  }

  // What was drawn, as the charts hold it.
  const drawn = {};
  Object.keys(charts).forEach(function (id) {
    const chart = charts[id];
    drawn[id] = { labels: chart.data.labels,
                  datasets: chart.data.datasets.map(function (d) { return { label: d.label, data: d.data }; }),
                  painted: painted(chart.canvas) };
  });
  const out = element('pre', JSON.stringify(drawn));
  out.id = 'drawn';
  out.hidden = true;
  document.body.appendChild(out);
}());
