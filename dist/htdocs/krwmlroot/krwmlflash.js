// Starts the Flash client of the entry page in browsers without a Flash plug-in: the Flash
// player installed beside this file (krwmlroot/ruffle/) replaces the page's <object> and
// plays its movie with its flashvars. Where the player cannot run (no WebAssembly, or its
// script does not load) the object's own content takes the object's place, since browsers
// show an empty box for an object they cannot play, and the page's text on what to do stays.
// Every text shown comes from the page, in its language: the line shown while the player
// loads, and the one shown when the client movie is missing from this server.
(function () {
  "use strict";
  var object = document.getElementById("krwmlflash");
  var values = document.getElementById("krwmlflashvars");
  var help = document.getElementById("krwmlflashhelp");
  var loading = document.getElementById("krwmlflashloading");
  var missing = document.getElementById("krwmlflashmissing");
  if (!object || !values) {
    return;
  }
  function show(element, shown) {
    if (element) {
      element.hidden = !shown;
    }
  }
  function showOwnContent() {
    show(loading, false);
    var content = [];
    for (var child = object.firstElementChild; child; child = child.nextElementSibling) {
      if (child.tagName !== "PARAM") {
        content.push(child);
      }
    }
    object.replaceWith.apply(object, content);
  }
  if (typeof WebAssembly !== "object") {
    showOwnContent();
    return;
  }
  show(loading, true);
  // The player reports a movie it has read with "loadedmetadata" on its element, which
  // takes the object's place; listening while the event descends reaches it there.
  document.addEventListener("loadedmetadata", function () {
    show(loading, false);
  }, true);

  // The flashvars string is rebuilt from the page's values (the hidden inputs, which the
  // page escapes for an attribute) with each value URL-encoded, so that a value holding
  // "&", "=" or a quote reaches the movie whole.
  var pairs = [];
  var inputs = values.getElementsByTagName("input");
  for (var i = 0; i < inputs.length; i++) {
    pairs.push(encodeURIComponent(inputs[i].name) + "=" + encodeURIComponent(inputs[i].value));
  }
  var flashvars = object.querySelector('param[name="flashvars"]');
  if (flashvars) {
    flashvars.value = pairs.join("&");
  }

  // Whether the server has the client movie: its first bytes must be a Flash movie's
  // signature. A server answers a missing file with an error status or, behind some
  // configurations, with a page of its own; either way the player would only show its own
  // error panel, in English, where the page can say in its language what the operator must
  // install. Without fetch (old browsers) the player is left to try.
  function checkMovie(url) {
    if (typeof fetch !== "function" || !url) {
      return Promise.resolve(true);
    }
    return fetch(url, {headers: {Range: "bytes=0-2"}}).then(function (answer) {
      if (!answer.ok) {
        return false;
      }
      return answer.arrayBuffer().then(function (bytes) {
        var signature = String.fromCharCode.apply(null, new Uint8Array(bytes.slice(0, 3)));
        return signature === "FWS" || signature === "CWS" || signature === "ZWS";
      });
    }).catch(function () {
      return false;
    });
  }

  // The player loads its parts from its own directory on this server (no other host is
  // asked), starts the movie without waiting for a click and shows no splash screen or
  // warning panel of its own.
  var publicPath = new URL("ruffle/", document.currentScript.src).href;
  function startPlayer() {
    window.RufflePlayer = window.RufflePlayer || {};
    window.RufflePlayer.config = {
      publicPath: publicPath,
      polyfills: true,
      autoplay: "on",
      unmuteOverlay: "hidden",
      splashScreen: false,
      warnOnUnsupportedContent: false
    };
    var player = document.createElement("script");
    player.src = publicPath + "ruffle.js";
    player.onload = function () {
      show(help, false);
    };
    player.onerror = showOwnContent;
    document.body.appendChild(player);
  }
  checkMovie(object.getAttribute("data")).then(function (present) {
    if (present) {
      startPlayer();
      return;
    }
    showOwnContent();
    show(help, false);
    show(missing, true);
  });
})();
