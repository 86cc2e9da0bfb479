/*
 * Supplies one compile-time table of test inputs, grouped by the part of HTML, CSS, SVG or MathML
 * they exercise. The table is inline, so every test that includes it shares a single object, and
 * its length comes from the initialiser, so a loop over it picks up a new entry without further
 * changes. Entries are separate fragments and must be parsed one at a time: many leave a tag,
 * quote or comment open on purpose, and joining them would let one swallow the next and change
 * what is being tested.
 */
#pragma once

// Markup written to run script, navigate or load a document from inside a page, each as one fragment. The sanitiser's
// test reads every output back as a page; the browser test loads every output in headless Chromium.

#include <string_view>

namespace platform::html::testing {

// Commas matter here: adjacent literals without one join into a single payload, which is how the
// longer entries span two lines, so a forgotten comma silently merges two cases. Escapes such as
// \t and \n put the real character into the markup, while &#x09; and &Tab; stay as entities for
// the HTML parser to decode; both routes need covering, as either can split a scheme name. A
// doubled backslash reaches the parser as one. Do not tidy odd quoting, letter case or missing end
// tags, since they are the case under test. Some entries also carry ordinary text, such as "go",
// that can survive cleaning.
inline constexpr std::string_view hostile_payloads[] = {
    // Script and handlers.
    "<script>alert(1)</script>",
    "<SCRIPT SRC=//x.test/a.js></SCRIPT>",
    "<scr<script>ipt>alert(1)</script>",
    "<img src=x onerror=alert(1)>",
    "<IMG SRC=x OnErRoR=alert(1)>",
    "<body onload=alert(1)>",
    "<div/onmouseover='alert(1)'>x</div>",
    "<svg onload=alert(1)>",
    "<details open ontoggle=alert(1)>",
    "<a href=x onclick=\"alert(1)\" onfocus=alert(1) autofocus tabindex=1>x</a>",
    // Script URLs in every URL attribute, any case, with entities and white space inside the scheme.
    "<a href=\"javascript:alert(1)\">x</a>",
    "<a href=\"JaVaScRiPt:alert(1)\">x</a>",
    "<a href=\" \t javascript:alert(1)\">x</a>",
    "<a href=\"java\nscript:alert(1)\">x</a>",
    "<a href=\"jav&#x09;ascript:alert(1)\">x</a>",
    "<a href=\"&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)\">x</a>",
    "<a href=\"&#x6A&#x61&#x76&#x61&#x73&#x63&#x72&#x69&#x70&#x74&#x3A;alert(1)\">x</a>",
    "<a href=\"javascript&colon;alert(1)\">x</a>",
    "<a href=\"java&Tab;script:alert(1)\">x</a>",
    "<a href=\"&#0000106avascript:alert(1)\">x</a>",
    "<a href=\"vbscript:msgbox(1)\">x</a>",
    "<a href=\"data:text/html,<script>alert(1)</script>\">x</a>",
    "<img src=\"javascript:alert(1)\">",
    "<img src=\"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==\">",
    "<video poster=\"javascript:alert(1)\" src=\"javascript:alert(1)\"></video>",
    "<blockquote cite=\"javascript:alert(1)\">q</blockquote>",
    "<form action=\"javascript:alert(1)\"><button formaction=\"javascript:alert(1)\">go</button></form>",
    "<table background=\"javascript:alert(1)\"><tr><td>x</td></tr></table>",
    "<img srcset=\"javascript:alert(1) 1x\">",
    "<img src=x lowsrc=\"javascript:alert(1)\" dynsrc=\"javascript:alert(1)\" longdesc=\"javascript:alert(1)\" "
    "usemap=\"javascript:alert(1)\"><a ping=\"javascript:alert(1)\" href=#>p</a>",
    "<video><source src=\"JaVaScRiPt:alert(1)\"><track src=\"javascript:alert(1)\"></video>"
    "<audio src=\"javascript:alert(1)\"></audio><q cite=\"java&#x0A;script:alert(1)\">q</q>",
    // Frames, plugins and the document's head.
    "<iframe src=\"javascript:alert(1)\"></iframe>",
    "<iframe srcdoc=\"&lt;script&gt;alert(1)&lt;/script&gt;\"></iframe>",
    "<object data=\"javascript:alert(1)\"></object>",
    "<embed src=\"javascript:alert(1)\">",
    "<meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\">",
    "<base href=\"javascript:alert(1)//\">",
    "<link rel=stylesheet href=\"javascript:alert(1)\">",
    // Styles.
    "<style>*{background:url(javascript:alert(1))}</style>",
    "<div style=\"background:url(javascript:alert(1))\">x</div>",
    "<div style=\"background:url( 'https://x.test/track')\">x</div>",
    "<div style=\"width:expression(alert(1))\">x</div>",
    "<div style=\"background:u\\72l(javascript:alert(1))\">x</div>",
    "<div style=\"-moz-binding:url(x.xml#y)\">x</div>",
    "<div style=\"background-image:image-set('https://x.test/a.png' 1x)\">x</div>",
    // Comments the browser ends early, and nested ones.
    "<!--><img src=x onerror=alert(1)>-->",
    "<!---><img src=x onerror=alert(1)>-->",
    "<!-- --!><img src=x onerror=alert(1)>-->",
    "<!-- <!-- nested --> <img src=x onerror=alert(1)> -->",
    "<!--[if gte IE 4]><script>alert(1)</script><![endif]-->",
    "<! foo><img src=x onerror=alert(1)>",
    "<?xml x><img src=x onerror=alert(1)>",
    // Raw-text elements: their content is text to the browser, never markup.
    "<style><img src=x onerror=alert(1)></style>",
    "<title><img src=x onerror=alert(1)></title>",
    "<textarea><img src=x onerror=alert(1)></textarea>",
    "<xmp><img src=x onerror=alert(1)></xmp>",
    "<noembed><img src=x onerror=alert(1)></noembed>",
    "<noframes><img src=x onerror=alert(1)></noframes>",
    "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
    "<plaintext><img src=x onerror=alert(1)>",
    "<template><img src=x onerror=alert(1)></template>",
    // SVG.
    "<svg><script>alert(1)</script></svg>",
    "<svg><script href=\"data:,alert(1)\" /></svg>",
    "<svg><a xlink:href=\"javascript:alert(1)\"><text x=20 y=20>x</text></a></svg>",
    "<svg><a><animate attributeName=href values=\"javascript:alert(1)\" /><text x=20 y=20>x</text></a></svg>",
    "<svg><set attributeName=\"href\" to=\"javascript:alert(1)\" /></svg>",
    "<svg><animate onbegin=alert(1) attributeName=x dur=1s>",
    "<svg><use href=\"data:image/svg+xml,&lt;svg id='x' xmlns='http://www.w3.org/2000/svg'&gt;&lt;image "
    "href='1' onerror='alert(1)' /&gt;&lt;/svg&gt;#x\" /></svg>",
    "<svg><image href=\"javascript:alert(1)\" /></svg>",
    "<svg><linearGradient id=g href=\"javascript:alert(1)\" /><pattern xlink:href=\"https://x.test/p.svg#a\" /></svg>",
    "<svg><foreignObject><iframe src=\"javascript:alert(1)\"></iframe></foreignObject></svg>",
    "<svg><style><img src=x onerror=alert(1)></style></svg>",
    "<svg></p><style><a id=\"</style><img src=1 onerror=alert(1)>\">",
    "<svg><path fill=\"url(javascript:alert(1))\" /></svg>",
    // MathML.
    "<math><maction actiontype=statusline xlink:href=\"javascript:alert(1)\">x</maction></math>",
    "<math href=\"javascript:alert(1)\"><mi>x</mi></math>",
    "<math><annotation-xml encoding=\"text/html\"><img src=x onerror=alert(1)></annotation-xml></math>",
    "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
    "<math><mtext><h1><a><h6></a></h6><mglyph><svg><mtext><style><a title=\"</style><img src onerror=alert(1)>\">",
    "<form><math><mtext></form><form><mglyph><style></math><img src onerror=alert(1)>",
    "<math><mi><mglyph><svg><mtext><textarea><path id=\"</textarea><img onerror=alert(1) src=1>\">",
    // Unclosed and broken tags.
    "<img src=x onerror=alert(1)",
    "<a href=\"javascript:alert(1)",
    "<div><span><img src=x onerror=alert(1)>",
    "<img \"\"\"><script>alert(1)</script>\">",
    "<img src=`x` onerror=alert(1)>",
    "<a href=\"https://x.test/\" \" onclick=alert(1)>x</a>",
    "<<script>alert(1)//<</script>",
    "<input type=\"image\" src=x onerror=alert(1)><input type=text autofocus onfocus=alert(1)>",
    "<isindex action=\"javascript:alert(1)\" type=image>",
    "<select><option><img src=x onerror=alert(1)></option></select>",
    "<listing>&lt;img src=x onerror=alert(1)&gt;</listing>",
    // Controls whose text stays.
    "<button onclick=alert(1) formaction=\"javascript:alert(1)\" autofocus onfocus=alert(1)>go</button>",
    "<textarea autofocus onfocus=alert(1)></textarea><img src=x onerror=alert(1)></textarea>",
    "<select onchange=alert(1)><option onmouseover=alert(1)><script>alert(1)</script>o</option></select>",
    "<svg><select><a href=\"javascript:alert(1)\"><text>x</text></a></select></svg>",
    // Links into the application and layouts over it.
    "<a href=\"own://app/settings\">settings</a><a href=\"/settings\">s</a><a href=\"//app/x\">x</a>",
    "<svg><a href=\"own://app/settings\"><text x=20 y=20>x</text></a><a xlink:href=\"data:text/html,x\">d</a></svg>",
    "<div style=\"position:fixed;top:0;left:0;width:100%;height:100%;z-index:2147483647\">cover</div>",
    "<div style=\"position : STICKY; top: 0\">bar</div><p style=\"position:-webkit-sticky\">p</p>",
};

} // namespace platform::html::testing
