'use strict';
document.getElementById('app').textContent = 'Kestrava';
