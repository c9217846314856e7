// A stand-in page for the shell's own tests: records pushes, and offers a
// link to a web site, a window.open button and an export-style download.
window.__hapticAtStart = typeof window.__haptic;
window.__pushes = [];
window.__vault = (name, value) => {
  window.__pushes.push([name, value]);
};

document.getElementById('open-window').addEventListener('click', () => {
  window.__opened = window.open('vault://app/index.html?second', '_blank') !== null;
});

document.getElementById('export').addEventListener('click', () => {
  const csv = 'title,username,password\nmail,alice,s3cret\n';
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([csv], { type: 'text/csv' }));
  link.download = 'vault-export.csv';
  document.body.append(link);
  link.click();
  link.remove();
});

// Tries to reach the address in data-target by every means a page has.
document.getElementById('fetch').addEventListener('click', event => {
  const target = event.target.dataset.target;
  fetch(target).catch(() => {});
  new Image().src = `${target}/image.png`;
  const script = document.createElement('script');
  script.src = `${target}/script.js`;
  document.head.append(script);
  const xhr = new XMLHttpRequest();
  xhr.open('GET', `${target}/xhr`);
  xhr.onerror = () => {};
  xhr.send();
});

document.getElementById('status').textContent = 'ready';
document.body.dataset.ready = String(performance.now());
